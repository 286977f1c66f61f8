#include "core/adapters/providers.h"

#include "core/adapters/claude/auth_status.h"
#include "core/adapters/claude/command_line.h"
#include "core/adapters/claude/session.h"
#include "core/adapters/claude/sign_in.h"
#include "core/adapters/claude/sign_out.h"
#include "core/adapters/codex/command_line.h"
#include "core/adapters/codex/session.h"
#include "core/adapters/codex/sign_in.h"

namespace vellicor::adapters {

using claude::check_claude_status;
using claude::claude_sign_in;
using claude::claude_sign_out;
using claude::claude_terminal_command;
using claude::start_claude_session;
using codex::codex_check_status;
using codex::codex_sign_in;
using codex::codex_sign_out;
using codex::codex_start_session;
using codex::codex_terminal_args;
using codex::CodexSessionConfig;
using codex::CodexTimings;
using records::EventSender;
using records::LoginProfile;
using records::ProfileStatus;

std::shared_ptr<ClaudeAdapter> ClaudeAdapter::create(std::filesystem::path program) {
  return std::shared_ptr<ClaudeAdapter>(new ClaudeAdapter("claude", "Claude Code", std::move(program), false));
}

std::shared_ptr<ClaudeAdapter> ClaudeAdapter::create_fake(std::filesystem::path program) {
  return std::shared_ptr<ClaudeAdapter>(new ClaudeAdapter("fake-claude", "Claude (FAKE)", std::move(program), true));
}

std::expected<CommandLine, AdapterError> ClaudeAdapter::terminal_command(const TerminalLaunch& launch) const {
  return claude_terminal_command(program(), is_fake(), launch);
}

asio::awaitable<ProfileStatus> ClaudeAdapter::check_status(LoginProfile profile) const {
  return check_claude_status(program(), std::move(profile));
}

asio::awaitable<std::expected<SignInStart, AdapterError>> ClaudeAdapter::sign_in(
    LoginProfile profile, std::optional<EventSender> events) const {
  return claude_sign_in(program(), std::move(profile), std::move(events));
}

asio::awaitable<std::expected<void, AdapterError>> ClaudeAdapter::sign_out(LoginProfile profile) const {
  return claude_sign_out(program(), std::move(profile));
}

asio::awaitable<std::expected<SessionHandle, AdapterError>> ClaudeAdapter::start_session(SessionLaunch launch) const {
  return start_claude_session({program(), std::string(label()), is_fake()}, std::move(launch));
}

std::shared_ptr<CodexAdapter> CodexAdapter::create(std::filesystem::path program, CodexTimings timings) {
  return std::shared_ptr<CodexAdapter>(new CodexAdapter("codex", "Codex", std::move(program), false, timings));
}

std::shared_ptr<CodexAdapter> CodexAdapter::create_fake(std::filesystem::path program, CodexTimings timings) {
  return std::shared_ptr<CodexAdapter>(
      new CodexAdapter("fake-codex", "Codex (FAKE)", std::move(program), true, timings));
}

std::expected<CommandLine, AdapterError> CodexAdapter::terminal_command(const TerminalLaunch& launch) const {
  if (is_fake()) return CommandLine{program(), {"--tui"}};
  return CommandLine{program(), codex_terminal_args(launch)};
}

asio::awaitable<ProfileStatus> CodexAdapter::check_status(LoginProfile profile) const {
  return codex_check_status(program(), std::move(profile), timings_);
}

asio::awaitable<std::expected<SignInStart, AdapterError>> CodexAdapter::sign_in(
    LoginProfile profile, std::optional<EventSender> events) const {
  return codex_sign_in(program(), std::move(profile), std::move(events), timings_);
}

asio::awaitable<std::expected<void, AdapterError>> CodexAdapter::sign_out(LoginProfile profile) const {
  return codex_sign_out(program(), std::move(profile), timings_);
}

asio::awaitable<std::expected<SessionHandle, AdapterError>> CodexAdapter::start_session(SessionLaunch launch) const {
  CodexSessionConfig config{
      .program = program(),
      .name = std::string(name()),
      .label = std::string(label()),
      .fake = is_fake(),
      .approval_policy = approval_policy_,
      .sandbox = sandbox_,
      .timings = timings_,
  };
  return codex_start_session(std::move(config), std::move(launch));
}

}  // namespace vellicor::adapters
