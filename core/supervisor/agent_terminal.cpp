// The agent terminal: a session's agent run interactively in a terminal whose id is the session id.

#include <system_error>

#include "core/profiles/profile_env.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::supervisor {

using profiles::profile_env;
using profiles::ProfileEnv;
using records::CoreError;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using terminal::TerminalCallback;
using terminal::TerminalInfo;
using terminal::TerminalSpec;

namespace fs = std::filesystem;
using adapters::AdapterError;
using adapters::CommandLine;
using adapters::TerminalLaunch;

// Runs in a fixed order: win the start, prepare the folder, register the hooks, build the command,
// open the terminal, record the process. Until the terminal registry has the id, the reservation
// in the grant keeps a second start out. The parameters are taken by value because the coroutine
// can outlive the caller's arguments.
asio::awaitable<CoreResult<SessionRecord>> Supervisor::open_agent_terminal(std::string id, std::uint16_t cols,
                                                                           std::uint16_t rows,
                                                                           TerminalCallback callback) {
  auto self = shared_from_this();
  // A refusal is passed on without a status change here: an opening turned away because the
  // session already runs must leave that run's status as it is.
  CoreResult<StartGrant> granted = co_await begin_start(id, StartKind::terminal);
  if (!granted) co_return std::unexpected(granted.error());
  const auto& [spec, provider, found, project] = granted->looked_up;
  // Copied out because the reservation is dropped before the last use. The terminal carries it as
  // its owner, so an exit report can name the opening it belongs to.
  const std::uint64_t generation = granted->reservation->generation();
  const auto fail = [&](SessionStatus status, CoreError error) {
    set_status(id, status, error.message());
    return std::unexpected(std::move(error));
  };

  // Called off while git runs, the worktree's git run ends at once and takes back what it made.
  const CoreResult<fs::path> cwd = co_await working_folder(spec, project, *granted->reservation);
  // Tested before the folder's own error, so that an opening called off part-way is answered as
  // called off and not as a failure.
  if (granted->reservation->cancelled()) co_return std::unexpected(called_off(id, generation));
  if (!cwd) co_return fail(SessionStatus::failed, cwd.error());

  std::error_code ec;
  // With an error code the lookup does not throw, and a marker that cannot be looked up counts as
  // absent: the agent starts afresh.
  const bool resume = fs::exists(layout_.conversation_marker(id), ec);
  hooks::HookSession hook = hook_session(spec, found, project);
  const std::string token = hook.token;
  // Registered before the program is launched, so the agent's first call already finds its token.
  hooks_->register_session(id, std::move(hook));

  const TerminalLaunch launch{.notice_url = hooks_->notice_url(id),
                              .spec = spec,
                              .session_dir = layout_.session_dir(id),
                              .brain_mcp = brain_mcp_,
                              .brain_db = layout_.brain_file(),
                              .resume = resume};
  const std::expected<CommandLine, AdapterError> command = provider->terminal_command(launch);
  if (!command) co_return fail(SessionStatus::failed, CoreError::other(command.error().message()));

  ProfileEnv env = profile_env(found, command->program);
  // Set after the profile's variables, so it replaces one of the same name.
  env.set.insert_or_assign("VELLICOR_HOOK_TOKEN", token);
  TerminalSpec terminal{.id = id,
                        .program = command->program.string(),
                        .args = command->args,
                        .cwd = *cwd,
                        .env_remove = std::move(env.remove),
                        .env = std::move(env.set),
                        .cols = cols,
                        .rows = rows,
                        .owner = generation};
  const std::expected<TerminalInfo, std::string> opened = terminals_->open(std::move(terminal), std::move(callback));
  if (!opened) co_return fail(SessionStatus::failed, CoreError::other(opened.error()));
  // The terminal registry holds the id from here on.
  granted->reservation.reset();

  sessions_->set_process(id, generation, *cwd, opened->pid);
  set_status(id, SessionStatus::running, std::nullopt);
  std::optional<SessionRecord> now = sessions_->find(id);
  if (!now) co_return std::unexpected(CoreError::not_found("session not found"));
  co_return *now;
}

}  // namespace vellicor::supervisor
