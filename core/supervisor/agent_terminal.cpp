// The agent terminal: a session's agent run interactively in a terminal whose id is the session id.

#include <system_error>

#include "core/profiles/profile_env.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::supervisor {

using profiles::profile_env;
using profiles::ProfileEnv;
using records::CoreError;
using records::LoginProfile;
using records::ProfileState;
using records::ProfileStatus;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using terminal::TerminalCallback;
using terminal::TerminalInfo;
using terminal::TerminalSpec;

namespace fs = std::filesystem;
using adapters::AdapterError;
using adapters::AdapterPtr;
using adapters::CommandLine;
using adapters::TerminalLaunch;

namespace {

// An opening that stops at the profile's sign-in state: the status it leaves and its error. A
// signed-out agent asks for its sign-in inside the terminal, so only other states stop it.
std::optional<std::pair<SessionStatus, CoreError>> terminal_refusal(const ProfileStatus& state) {
  switch (state.state()) {
    case ProfileState::signed_in:
    case ProfileState::signed_out: return std::nullopt;
    case ProfileState::unsupported:
      return std::pair{SessionStatus::unsupported,
                       CoreError::invalid(state.get_if<ProfileStatus::Unsupported>()->reason)};
    case ProfileState::error:
      return std::pair{SessionStatus::failed, CoreError::invalid(state.get_if<ProfileStatus::Error>()->message)};
    default: return std::pair{SessionStatus::failed, CoreError::invalid(debug_text(state))};
  }
}

}  // namespace

asio::awaitable<CoreResult<SessionRecord>> Supervisor::open_agent_terminal(std::string id, std::uint16_t cols,
                                                                           std::uint16_t rows,
                                                                           TerminalCallback callback) {
  auto self = shared_from_this();
  // Held until the terminal is registered, so a second opening (or a headless start) meanwhile is
  // refused instead of racing this one.
  std::optional<RunTable::Reservation> reservation = runs_.reserve(id);
  if (!reservation || terminals_->is_open(id)) {
    co_return std::unexpected(CoreError::invalid("this agent is already running"));
  }
  const auto look_up = [self, id] { return self->look_up_start(id); };
  CoreResult<StartLookup> looked_up = co_await async::run_blocking(look_up);
  if (!looked_up) co_return std::unexpected(looked_up.error());
  const SessionSpec& spec = looked_up->spec;
  const AdapterPtr& provider = looked_up->adapter;
  const LoginProfile& found = looked_up->profile;
  const brain::Project& project = looked_up->project;

  const std::uint64_t generation = reservation->generation();
  sessions_->claim(id, generation);
  set_status(id, SessionStatus::starting, "Checking sign-in");
  const auto fail = [&](SessionStatus status, CoreError error) {
    set_status(id, status, error.message());
    return std::unexpected(std::move(error));
  };

  const CoreResult<ProfileStatus> checked = co_await check_profile(found.id);
  if (!checked) co_return fail(SessionStatus::failed, checked.error());
  if (std::optional<std::pair<SessionStatus, CoreError>> refused = terminal_refusal(*checked)) {
    co_return fail(refused->first, std::move(refused->second));
  }

  const auto make_worktree = [this, spec, project] { return prepare_worktree(spec, project); };
  const CoreResult<fs::path> cwd = co_await async::run_blocking(make_worktree);
  if (!cwd) co_return fail(SessionStatus::failed, cwd.error());

  std::error_code ec;
  const bool resume = fs::exists(layout_.conversation_marker(id), ec);
  hooks::HookSession hook = hook_session(spec, found, project);
  const std::string token = hook.token;
  hooks_->register_session(id, std::move(hook));

  const TerminalLaunch launch{.notice_url = hooks_->notice_url(id),
                              .spec = spec,
                              .session_dir = layout_.session_dir(id),
                              .brain_mcp = brain_mcp_,
                              .brain_db = layout_.brain_file(),
                              .resume = resume};
  const std::expected<CommandLine, AdapterError> command = provider->terminal_command(launch);
  if (!command) co_return fail(SessionStatus::failed, CoreError::other(command.error().message));

  ProfileEnv env = profile_env(found, command->program);
  env.set.insert_or_assign("VELLICOR_HOOK_TOKEN", token);
  TerminalSpec terminal{.id = id,
                        .program = command->program.string(),
                        .args = command->args,
                        .cwd = *cwd,
                        .env_remove = std::move(env.remove),
                        .env = std::move(env.set),
                        .cols = cols,
                        .rows = rows};
  const std::expected<TerminalInfo, std::string> opened = terminals_->open(std::move(terminal), std::move(callback));
  if (!opened) co_return fail(SessionStatus::failed, CoreError::other(opened.error()));
  // The terminal registry holds the id from here on.
  reservation.reset();

  sessions_->set_process(id, generation, *cwd, opened->pid);
  set_status(id, SessionStatus::running, std::nullopt);
  std::optional<SessionRecord> now = sessions_->find(id);
  if (!now) co_return std::unexpected(CoreError::not_found("session not found"));
  co_return *now;
}

}  // namespace vellicor::supervisor
