#pragma once
// The two agent providers, each with a simulated variant that drives a simulator program.

#include <filesystem>
#include <memory>
#include <string>

#include "core/adapters/adapter.h"
#include "core/adapters/codex/timings.h"

namespace vellicor::adapters {

// Behaviour shared by both providers' objects: the stored identity and the sign-in command.
class ProviderBase : public Adapter {
 public:
  CommandLine sign_in_command() const override { return {program_, sign_in_args_}; }
  std::string_view name() const override { return name_; }
  std::string_view label() const override { return label_; }
  bool is_fake() const override { return fake_; }
  const std::filesystem::path& program() const { return program_; }

 protected:
  ProviderBase(std::string name, std::string label, std::filesystem::path program, bool fake,
               std::vector<std::string> sign_in_args)
      : name_(std::move(name)),
        label_(std::move(label)),
        program_(std::move(program)),
        fake_(fake),
        sign_in_args_(std::move(sign_in_args)) {}

 private:
  std::string name_;
  std::string label_;
  std::filesystem::path program_;
  bool fake_;
  std::vector<std::string> sign_in_args_;
};

// The five operations of the adapter interface, declared once for both providers; providers.cpp
// defines them for each, over the provider's own folder (core/adapters/claude/, core/adapters/codex/).
template <typename Self>
class Provider : public ProviderBase {
 public:
  std::expected<CommandLine, AdapterError> terminal_command(const TerminalLaunch& launch) const override;
  asio::awaitable<records::ProfileStatus> check_status(records::LoginProfile profile) const override;
  asio::awaitable<std::expected<SignInStart, AdapterError>> sign_in(
      records::LoginProfile profile, std::optional<records::EventSender> events) const override;
  asio::awaitable<std::expected<void, AdapterError>> sign_out(records::LoginProfile profile) const override;
  asio::awaitable<std::expected<SessionHandle, AdapterError>> start_session(SessionLaunch launch) const override;

 protected:
  using ProviderBase::ProviderBase;
};

// Claude Code.
class ClaudeAdapter final : public Provider<ClaudeAdapter> {
 public:
  // "claude" / "Claude Code" with the located `claude` program.
  static std::shared_ptr<ClaudeAdapter> create(std::filesystem::path program);
  // "fake-claude" / "Claude (FAKE)" with the simulator program.
  static std::shared_ptr<ClaudeAdapter> create_fake(std::filesystem::path program);

 private:
  ClaudeAdapter(std::string name, std::string label, std::filesystem::path program, bool fake)
      : Provider(std::move(name), std::move(label), std::move(program), fake, {"auth", "login"}) {}
};

// Codex.
class CodexAdapter final : public Provider<CodexAdapter> {
 public:
  // "codex" / "Codex" with the located `codex` program.
  static std::shared_ptr<CodexAdapter> create(std::filesystem::path program, codex::CodexTimings timings = {});
  // "fake-codex" / "Codex (FAKE)" with the simulator program.
  static std::shared_ptr<CodexAdapter> create_fake(std::filesystem::path program, codex::CodexTimings timings = {});

  // Given to Codex when a headless thread starts.
  const std::string& approval_policy() const { return approval_policy_; }
  const std::string& sandbox() const { return sandbox_; }
  const codex::CodexTimings& timings() const { return timings_; }

 private:
  CodexAdapter(std::string name, std::string label, std::filesystem::path program, bool fake,
               codex::CodexTimings timings)
      : Provider(std::move(name), std::move(label), std::move(program), fake, {"login"}), timings_(timings) {}

  std::string approval_policy_ = "on-request";
  std::string sandbox_ = "workspace-write";
  codex::CodexTimings timings_;
};

}  // namespace vellicor::adapters
