/*
 * Answers a supervisor's adapter calls from values held in memory, without contacting a provider.
 * A test keeps a pointer to the adapter and may replace the status or command while the supervisor
 * runs; one mutex guards both. Terminals, sessions, sign_in and sign_out fail with "not scripted".
 */
#pragma once
// A scripted provider for the supervisor's tests: fixed identity, a sign-in state to report, and a
// program to run as its sign-in command.

#include <atomic>
#include <mutex>

#include "core/adapters/adapter.h"

namespace vellicor::testing {

class ScriptedAdapter final : public Adapter {
 public:
  ScriptedAdapter(std::string name, bool fake, std::string label = "Scripted")
      : name_(std::move(name)), label_(std::move(label)), fake_(fake) {}

  void set_status(ProfileStatus status) {
    std::lock_guard lock(m_);
    status_ = std::move(status);
  }
  void set_sign_in(CommandLine command) {
    std::lock_guard lock(m_);
    sign_in_ = std::move(command);
  }
  int checks() const { return checks_; }

  std::expected<CommandLine, AdapterError> terminal_command(const TerminalLaunch&) const override {
    return std::unexpected(AdapterError{"not scripted"});
  }
  CommandLine sign_in_command() const override {
    std::lock_guard lock(m_);
    return sign_in_;
  }
  // The view points into a member that no method changes, so it needs no lock but must not outlive
  // the adapter.
  std::string_view name() const override { return name_; }
  std::string_view label() const override { return label_; }
  bool is_fake() const override { return fake_; }
  asio::awaitable<ProfileStatus> check_status(LoginProfile) const override {
    // An awaitable's body starts only when awaited, so a check created but never awaited isn't
    // counted.
    ++checks_;
    // Held to the end of the coroutine, so add no co_await below: it could resume on another
    // thread.
    std::lock_guard lock(m_);
    co_return status_;
  }
  asio::awaitable<std::expected<SignInStart, AdapterError>> sign_in(LoginProfile, std::optional<EventSender>) const override {
    co_return std::unexpected(AdapterError{"not scripted"});
  }
  asio::awaitable<std::expected<void, AdapterError>> sign_out(LoginProfile) const override {
    co_return std::unexpected(AdapterError{"not scripted"});
  }
  asio::awaitable<std::expected<SessionHandle, AdapterError>> start_session(SessionLaunch) const override {
    co_return std::unexpected(AdapterError{"not scripted"});
  }

 private:
  std::string name_;
  std::string label_;
  bool fake_;
  mutable std::mutex m_;
  ProfileStatus status_ = ProfileStatus::signed_in("oauth", std::nullopt);
  CommandLine sign_in_{"/bin/true", {}};
  // Atomic because checks() reads it without the mutex.
  mutable std::atomic<int> checks_{0};
};

}  // namespace vellicor::testing
