#include "core/adapters/providers.h"

namespace vellicor {

AdapterError ProviderBase::not_available() const {
  return {label_ + " sessions are not available in this build yet"};
}

std::expected<CommandLine, AdapterError> ProviderBase::terminal_command(const TerminalLaunch&) const {
  return std::unexpected(not_available());
}

asio::awaitable<ProfileStatus> ProviderBase::check_status(LoginProfile) const {
  co_return ProfileStatus::unsupported(not_available().text);
}

asio::awaitable<std::expected<SignInStart, AdapterError>> ProviderBase::sign_in(LoginProfile,
                                                                                std::optional<EventSender>) const {
  co_return std::unexpected(not_available());
}

asio::awaitable<std::expected<void, AdapterError>> ProviderBase::sign_out(LoginProfile) const {
  co_return std::unexpected(not_available());
}

asio::awaitable<std::expected<SessionHandle, AdapterError>> ProviderBase::start_session(SessionLaunch) const {
  co_return std::unexpected(not_available());
}

std::shared_ptr<ClaudeAdapter> ClaudeAdapter::create(std::filesystem::path program) {
  return std::shared_ptr<ClaudeAdapter>(new ClaudeAdapter("claude", "Claude Code", std::move(program), false));
}

std::shared_ptr<ClaudeAdapter> ClaudeAdapter::create_fake(std::filesystem::path program) {
  return std::shared_ptr<ClaudeAdapter>(new ClaudeAdapter("fake-claude", "Claude (FAKE)", std::move(program), true));
}

std::shared_ptr<CodexAdapter> CodexAdapter::create(std::filesystem::path program) {
  return std::shared_ptr<CodexAdapter>(new CodexAdapter("codex", "Codex", std::move(program), false));
}

std::shared_ptr<CodexAdapter> CodexAdapter::create_fake(std::filesystem::path program) {
  return std::shared_ptr<CodexAdapter>(new CodexAdapter("fake-codex", "Codex (FAKE)", std::move(program), true));
}

}  // namespace vellicor
