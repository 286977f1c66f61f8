/*
 * Connects the adapter interface to the functions that do the work for Claude Code and Codex. A
 * call to a `Provider<Self>` member casts the object to its concrete adapter and calls a helper
 * ending in `_of`, and the adapter's type selects the overload. That helper takes what its
 * provider needs from the adapter, such as the program, the fake flag or the timings, and passes
 * it on with the caller's arguments. The factories at the end build the real and simulated
 * variants from the same two classes.
 */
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

namespace {

// Claude Code's operations.

std::expected<CommandLine, AdapterError> terminal_command_of(const ClaudeAdapter& a, const TerminalLaunch& launch) {
  return claude_terminal_command(a.program(), a.is_fake(), launch);
}

// Not a coroutine: it returns the awaitable it is given, without awaiting it or adding a frame of
// its own. The other asynchronous helpers here do the same.
asio::awaitable<ProfileStatus> check_status_of(const ClaudeAdapter& a, LoginProfile profile) {
  return check_claude_status(a.program(), std::move(profile));
}

asio::awaitable<std::expected<SignInStart, AdapterError>> sign_in_of(const ClaudeAdapter& a, LoginProfile profile,
                                                                     std::optional<EventSender> events) {
  return claude_sign_in(a.program(), std::move(profile), std::move(events));
}

asio::awaitable<std::expected<void, AdapterError>> sign_out_of(const ClaudeAdapter& a, LoginProfile profile) {
  return claude_sign_out(a.program(), std::move(profile));
}

asio::awaitable<std::expected<SessionHandle, AdapterError>> start_session_of(const ClaudeAdapter& a,
                                                                             SessionLaunch launch) {
  // `label()` gives a view into the adapter, so the text is copied into a string that the session
  // can keep.
  return start_claude_session({a.program(), std::string(a.label()), a.is_fake()}, std::move(launch));
}

// Codex's operations.

std::expected<CommandLine, AdapterError> terminal_command_of(const CodexAdapter& a, const TerminalLaunch& launch) {
  // The simulator gets only `--tui` and nothing from `launch`; the real program's arguments are
  // built from it.
  if (a.is_fake()) return CommandLine{a.program(), {"--tui"}};
  return CommandLine{a.program(), codex_terminal_args(launch)};
}

asio::awaitable<ProfileStatus> check_status_of(const CodexAdapter& a, LoginProfile profile) {
  return codex_check_status(a.program(), std::move(profile), a.timings());
}

asio::awaitable<std::expected<SignInStart, AdapterError>> sign_in_of(const CodexAdapter& a, LoginProfile profile,
                                                                     std::optional<EventSender> events) {
  return codex_sign_in(a.program(), std::move(profile), std::move(events), a.timings());
}

asio::awaitable<std::expected<void, AdapterError>> sign_out_of(const CodexAdapter& a, LoginProfile profile) {
  return codex_sign_out(a.program(), std::move(profile), a.timings());
}

asio::awaitable<std::expected<SessionHandle, AdapterError>> start_session_of(const CodexAdapter& a,
                                                                             SessionLaunch launch) {
  // Gathers the adapter's settings for one session. Name and label are copied from views into
  // strings, so the configuration does not point into the adapter for them.
  CodexSessionConfig config{
      .program = a.program(),
      .name = std::string(a.name()),
      .label = std::string(a.label()),
      .fake = a.is_fake(),
      .approval_policy = a.approval_policy(),
      .sandbox = a.sandbox(),
      .timings = a.timings(),
  };
  return codex_start_session(std::move(config), std::move(launch));
}

}  // namespace

// The cast is valid because each adapter derives from `Provider` of itself. The helper is chosen
// at compile time, while callers still arrive through the virtual interface. The four members
// below work alike.
template <typename Self>
std::expected<CommandLine, AdapterError> Provider<Self>::terminal_command(const TerminalLaunch& launch) const {
  return terminal_command_of(static_cast<const Self&>(*this), launch);
}

template <typename Self>
asio::awaitable<ProfileStatus> Provider<Self>::check_status(LoginProfile profile) const {
  return check_status_of(static_cast<const Self&>(*this), std::move(profile));
}

template <typename Self>
asio::awaitable<std::expected<SignInStart, AdapterError>> Provider<Self>::sign_in(
    LoginProfile profile, std::optional<EventSender> events) const {
  return sign_in_of(static_cast<const Self&>(*this), std::move(profile), std::move(events));
}

template <typename Self>
asio::awaitable<std::expected<void, AdapterError>> Provider<Self>::sign_out(LoginProfile profile) const {
  return sign_out_of(static_cast<const Self&>(*this), std::move(profile));
}

template <typename Self>
asio::awaitable<std::expected<SessionHandle, AdapterError>> Provider<Self>::start_session(SessionLaunch launch) const {
  return start_session_of(static_cast<const Self&>(*this), std::move(launch));
}

// The member bodies are visible only in this file, so these lines must create them for both
// adapters; otherwise linking would fail. A further provider needs its own line here and its own
// five helpers.
template class Provider<ClaudeAdapter>;
template class Provider<CodexAdapter>;

// The constructor is private, so `std::make_shared` cannot call it and `new` is used inside the
// class's own function.
std::shared_ptr<ClaudeAdapter> ClaudeAdapter::create(std::filesystem::path program) {
  return std::shared_ptr<ClaudeAdapter>(new ClaudeAdapter("claude", "Claude Code", std::move(program), false));
}

// Same class and code paths as the real adapter. The flag makes the difference, and the separate
// name keeps the two apart.
std::shared_ptr<ClaudeAdapter> ClaudeAdapter::create_fake(std::filesystem::path program) {
  return std::shared_ptr<ClaudeAdapter>(new ClaudeAdapter("fake-claude", "Claude (FAKE)", std::move(program), true));
}

// The timings are stored in the adapter and go along with its status, sign-in, sign-out and
// session calls, but not with the terminal command.
std::shared_ptr<CodexAdapter> CodexAdapter::create(std::filesystem::path program, CodexTimings timings) {
  return std::shared_ptr<CodexAdapter>(new CodexAdapter("codex", "Codex", std::move(program), false, timings));
}

std::shared_ptr<CodexAdapter> CodexAdapter::create_fake(std::filesystem::path program, CodexTimings timings) {
  return std::shared_ptr<CodexAdapter>(
      new CodexAdapter("fake-codex", "Codex (FAKE)", std::move(program), true, timings));
}

}  // namespace vellicor::adapters
