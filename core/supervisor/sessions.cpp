// The headless session lifecycle: create, start, feed, stop and delete sessions, the bookkeeping
// when a run ends, and the shutdown of everything that runs.

#include <asio/experimental/awaitable_operators.hpp>

#include <system_error>
#include <variant>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/git/git.h"
#include "core/git/names.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::supervisor {

using git::GitError;
using git::slug;
using records::CoreError;
using records::is_valid_session_id;
using records::LoginProfile;
using records::OutputKind;
using records::ProfileState;
using records::ProfileStatus;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using records::SupervisorEvent;

namespace fs = std::filesystem;
using adapters::AdapterError;
using adapters::SessionHandle;
using adapters::SessionLaunch;

namespace {

std::string exit_detail(std::int32_t code) { return "exit code " + std::to_string(code); }

// A start that stops at the profile's sign-in state: the status and detail it leaves, and its error.
// A terminal opens for a signed-out profile too (the agent asks for its sign-in inside it), and
// shows a check's error message as it is.
struct Refusal {
  SessionStatus status;
  std::string detail;
  CoreError error;
};

std::optional<Refusal> start_refusal(bool in_terminal, const ProfileStatus& state, const std::string& profile_label) {
  switch (state.state()) {
    case ProfileState::signed_in: return std::nullopt;
    case ProfileState::signed_out:
      if (in_terminal) return std::nullopt;
      return Refusal{SessionStatus::sign_in_required, "Sign in to profile \u201c" + profile_label + "\u201d first.",
                     CoreError::invalid("profile is signed out")};
    case ProfileState::unsupported: {
      const std::string& reason = state.get_if<ProfileStatus::Unsupported>()->reason;
      return Refusal{SessionStatus::unsupported, reason, CoreError::invalid(reason)};
    }
    case ProfileState::error:
      if (in_terminal) {
        const std::string& message = state.get_if<ProfileStatus::Error>()->message;
        return Refusal{SessionStatus::failed, message, CoreError::invalid(message)};
      }
      break;
    default: break;
  }
  return Refusal{SessionStatus::failed, debug_text(state), CoreError::invalid(debug_text(state))};
}

}  // namespace

hooks::HookSession Supervisor::hook_session(const SessionSpec& spec, const LoginProfile& profile,
                                            const brain::Project& project) const {
  return {.token = new_hook_token(),
          .requester = {.agent_name = spec.name,
                        .provider = spec.provider,
                        .project_id = project.id,
                        .project_name = project.name,
                        .profile_label = profile.label}};
}

asio::awaitable<CoreResult<Supervisor::StartLookup>> Supervisor::look_up_start(std::string id) const {
  std::optional<SessionRecord> session = sessions_->find(id);
  if (!session) co_return std::unexpected(CoreError::not_found("session not found"));
  auto provider = VELLICOR_CO_TRY(adapter(session->spec.provider));
  auto found = VELLICOR_CO_TRY(profile(session->spec.profile_id));
  auto project = co_await look_up_project(session->spec.project_id);
  if (!project) co_return std::unexpected(CoreError::other(project.error().message()));
  co_return StartLookup{std::move(session->spec), std::move(provider), std::move(found), std::move(*project)};
}

asio::awaitable<CoreResult<Supervisor::StartGrant>> Supervisor::begin_start(std::string id, StartKind kind) {
  auto self = shared_from_this();
  const bool in_terminal = kind == StartKind::terminal;
  // Held until the run or terminal is registered, so a second start of the session meanwhile is
  // refused instead of racing this one.
  std::optional<RunTable::Reservation> reservation = runs_.reserve(id);
  // An open agent terminal is a live run too: a second agent on the same worktree would take over
  // the first one's hook token. (An opening holds its reservation until its terminal is registered.)
  if ((in_terminal && !reservation) || (reservation && terminals_->is_open(id))) {
    co_return std::unexpected(CoreError::invalid("this agent is already running"));
  }
  if (!reservation) co_return std::unexpected(CoreError::invalid("session is already running"));

  CoreResult<StartLookup> looked_up = co_await look_up_start(id);
  if (!looked_up) co_return std::unexpected(looked_up.error());
  const std::uint64_t generation = reservation->generation();
  sessions_->claim(id, generation);
  set_status(id, SessionStatus::starting, "Checking sign-in");
  const std::optional<CoreResult<ProfileStatus>> answered = co_await check_sign_in(looked_up->profile.id, *reservation);
  if (!answered) co_return std::unexpected(called_off(id, generation));
  const CoreResult<ProfileStatus>& checked = *answered;

  // From here on this start creates things; a deletion that came meanwhile has removed the record,
  // or is waiting for this lock after calling the start off (one that comes later calls it off too,
  // and waits until the start has given up or its run or terminal is registered: every step that
  // waits gives up when called off, git included).
  SessionLocks::Guard lock = co_await session_locks_.lock(id);
  if (!lock || !sessions_->is_owned_by(id, generation) || reservation->cancelled()) {
    co_return std::unexpected(called_off(id, generation));
  }
  if (!checked) {
    set_status(id, SessionStatus::failed, checked.error().message());
    co_return std::unexpected(checked.error());
  }
  if (std::optional<Refusal> refused = start_refusal(in_terminal, *checked, looked_up->profile.label)) {
    set_status(id, refused->status, refused->detail);
    co_return std::unexpected(std::move(refused->error));
  }
  co_return StartGrant{std::move(reservation), std::move(lock), std::move(*looked_up)};
}

asio::awaitable<std::optional<CoreResult<ProfileStatus>>> Supervisor::check_sign_in(
    std::string profile_id, RunTable::Reservation& reservation) {
  auto self = shared_from_this();
  const ProfileStatus before = profiles_.status(profile_id);
  using namespace asio::experimental::awaitable_operators;
  std::variant<CoreResult<ProfileStatus>, std::monostate> outcome =
      co_await (check_profile(profile_id) || reservation.cancellation());
  if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
  if (profiles_.put_back_if_checking(profile_id, before)) {
    send_event(events_, SupervisorEvent::Profile{profile_id, before});
  }
  co_return std::nullopt;
}

CoreError Supervisor::called_off(std::string_view id, std::uint64_t generation) {
  sessions_->call_off(id, generation);
  return CoreError::not_found("session not found");
}

asio::awaitable<CoreResult<fs::path>> Supervisor::working_folder(const SessionSpec& spec, const brain::Project& project,
                                                                 const RunTable::Reservation& reservation) {
  // The blocking work holds the supervisor and the signal itself: it may outlive this task.
  const auto make = [self = shared_from_this(), spec, project, cancel = reservation.cancel_signal()] {
    return self->prepare_worktree(spec, project, cancel.get());
  };
  co_return co_await async::run_blocking(make);
}

CoreResult<SessionRecord> Supervisor::create_session(SessionSpec spec) {
  // The name is the agent's name in the brain, where a blank one is refused: such an agent would
  // run without its brain tools. Stored sessions are loaded whatever their names.
  if (trim(spec.name).empty()) return std::unexpected(CoreError::invalid("agent name is empty"));
  auto provider = VELLICOR_TRY(adapter(spec.provider));
  auto found = VELLICOR_TRY(profile(spec.profile_id));
  if (found.provider != spec.provider) {
    return std::unexpected(CoreError::invalid("that sign-in profile belongs to another provider"));
  }
  if (auto project = brain_->project(spec.project_id); !project) {
    return std::unexpected(CoreError::other(project.error().message()));
  }
  if (spec.id.empty()) {
    spec.id = new_session_id();
  } else if (!is_valid_session_id(spec.id)) {
    // The id names the session's folder: only plain names are taken.
    return std::unexpected(CoreError::invalid("a session id is 1 to 64 letters, digits, \"-\" or \"_\""));
  }
  if (trim(spec.branch).empty()) spec.branch = "vellicor/" + slug(spec.name);

  SessionRecord record;
  record.spec = std::move(spec);
  record.fake = provider->is_fake();
  VELLICOR_TRY(sessions_->put(record));
  return record;
}

asio::awaitable<CoreResult<SessionRecord>> Supervisor::start_session(std::string id) {
  auto self = shared_from_this();
  CoreResult<StartGrant> granted = co_await begin_start(id, StartKind::headless);
  if (!granted) co_return std::unexpected(granted.error());
  const auto& [spec, provider, found, project] = granted->looked_up;
  const std::uint64_t generation = granted->reservation->generation();

  // Called off while git runs, the worktree's git run ends at once and takes back what it made.
  const CoreResult<fs::path> cwd = co_await working_folder(spec, project, *granted->reservation);
  if (granted->reservation->cancelled()) co_return std::unexpected(called_off(id, generation));
  if (!cwd) {
    set_status(id, SessionStatus::failed, cwd.error().message());
    co_return std::unexpected(cwd.error());
  }

  hooks::HookSession hook = hook_session(spec, found, project);
  const std::string token = hook.token;
  hooks_->register_session(id, std::move(hook));

  SessionLaunch launch{.spec = spec,
                       .profile = found,
                       .project_name = project.name,
                       .cwd = *cwd,
                       .session_dir = layout_.session_dir(id),
                       .brain_mcp = brain_mcp_,
                       .brain_db = layout_.brain_file(),
                       .hook_base = hooks_->base_url(),
                       .hook_token = token,
                       .status = status_tx_->for_run(generation),
                       .approvals = approvals_,
                       .output = output_,
                       .events = events_};
  // A deletion calls the start off instead of waiting for the agent's answer: the adapter's start is
  // cancelled, and whatever it had made ends with it.
  using namespace asio::experimental::awaitable_operators;
  std::variant<std::expected<SessionHandle, AdapterError>, std::monostate> outcome =
      co_await (provider->start_session(std::move(launch)) || granted->reservation->cancellation());
  if (outcome.index() == 1) {
    hooks_->unregister_session(id, token);
    co_return std::unexpected(called_off(id, generation));
  }
  std::expected<SessionHandle, AdapterError>& started = std::get<0>(outcome);
  if (!started) {
    hooks_->unregister_session(id, token);
    set_status(id, SessionStatus::failed, started.error().message());
    co_return std::unexpected(CoreError::other(started.error().message()));
  }

  sessions_->set_process(id, generation, *cwd, started->pid);
  granted->reservation->attach({std::move(started->input), std::move(started->stop), token});
  async::spawn(executor_, run_session_task(id, generation, std::move(started->task), self));

  std::optional<SessionRecord> now = sessions_->find(id);
  if (!now) co_return std::unexpected(CoreError::not_found("session not found"));
  co_return *now;
}

asio::awaitable<void> Supervisor::run_session_task(std::string id, std::uint64_t generation,
                                                   async::JoinHandle<std::optional<std::int32_t>> task,
                                                   std::shared_ptr<Supervisor> self) {
  std::optional<std::optional<std::int32_t>> ended = co_await task.join();
  const std::optional<std::int32_t> code = ended ? *ended : std::nullopt;
  self->on_session_exit(id, generation, code);
}

void Supervisor::on_session_exit(std::string_view id, std::uint64_t generation, std::optional<std::int32_t> code) {
  // Only what belongs to this run is undone: a newer start keeps its entry, hook token and status.
  if (std::optional<RunningSession> run = runs_.finish(id, generation)) {
    hooks_->unregister_session(id, run->hook_token);
  }
  if (sessions_->is_current(id, generation)) approvals_->cancel_session(id);
  if (!code) {
    sessions_->end_run(id, generation, SessionStatus::exited, std::nullopt);
  } else {
    sessions_->end_run(id, generation, *code == 0 ? SessionStatus::exited : SessionStatus::failed, exit_detail(*code));
  }
  output_->push_str(id, OutputKind::system, "Session ended.");
}

CoreResult<void> Supervisor::send_input(std::string_view id, std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return {};
  switch (runs_.send_input(id, std::string(trimmed))) {
    case RunTable::InputResult::sent: return {};
    case RunTable::InputResult::not_running: return std::unexpected(CoreError::invalid("session is not running"));
    case RunTable::InputResult::closed: break;
  }
  return std::unexpected(CoreError::invalid("session input is closed"));
}

asio::awaitable<CoreResult<void>> Supervisor::stop_session(std::string id) {
  auto self = shared_from_this();
  const std::optional<std::uint64_t> stopped = runs_.request_stop(id);
  if (!stopped) co_return std::unexpected(CoreError::invalid("session is not running"));
  // What the run reported before it saw the stop, and still reports, no longer counts.
  sessions_->stop_run(id, *stopped);
  for (int round = 0; round < stop_wait_.rounds; ++round) {
    if (runs_.generation(id) != stopped) co_return CoreResult<void>{};
    co_await async::sleep_for(stop_wait_.interval);
  }
  // A run that does not end stays registered; the stop itself has been asked for.
  co_return CoreResult<void>{};
}

asio::awaitable<CoreResult<std::optional<std::string>>> Supervisor::delete_session(std::string id,
                                                                                   bool remove_worktree) {
  auto self = shared_from_this();
  // A start of the session under way is called off: whatever it waits for (the sign-in check, git,
  // the agent's answer) it gives up at once and takes back what it made, so the lock comes free at
  // once (an opening past its last wait finishes, and its terminal is closed below).
  runs_.cancel_start(id);
  const SessionLocks::Guard lock = co_await session_locks_.lock(id);
  const std::optional<SessionRecord> session = sessions_->find(id);
  if (!session) co_return std::unexpected(CoreError::invalid("no such agent"));

  terminals_->close(id);
  const CoreResult<void> stopped = co_await stop_session(id);
  (void)stopped;  // a session that is not running is simply deleted
  for (int round = 0; round < terminal_wait_.rounds; ++round) {
    if (!terminals_->is_open(id)) break;
    co_await async::sleep_for(terminal_wait_.interval);
  }
  terminals_->forget(id);
  // Whatever ran the agent (a headless run ends its own registration, an agent terminal leaves it),
  // nothing may call in for it any more; requests that wait are answered.
  hooks_->unregister_session(id);
  approvals_->cancel_session(id);

  // What cannot be undone comes after the store is written: when it cannot be, the session stays
  // listed with its worktree and its folder.
  VELLICOR_CO_TRY(sessions_->remove(id));
  std::optional<std::string> note;
  if (remove_worktree && session->spec.use_worktree) {
    // Without its project (or with a project id that could not have named a worktree of ours)
    // there is nothing of ours to remove.
    std::optional<fs::path> repo;
    std::optional<fs::path> folder;
    const brain::BrainResult<brain::Project> project = co_await look_up_project(session->spec.project_id);
    if (project) {
      repo = fs::path(project->repo_path);
      if (auto path = worktree_path(session->spec, *project)) folder = *path;
    }
    if (repo && folder) {
      const auto remove = [repo = *repo, folder = *folder] { return git::remove_worktree(repo, folder); };
      const std::expected<void, GitError> removed = co_await async::run_blocking(remove);
      if (!removed) {
        note = "The worktree at " + folder->string() +
               (removed.error().is_partly_done() ? " was only partly removed: " : " was kept: ") +
               removed.error().message();
      }
    }
  }

  std::error_code ec;
  fs::remove_all(layout_.session_dir(id), ec);
  send_event(events_, SupervisorEvent::SessionRemoved{id});
  co_return note;
}

asio::awaitable<void> Supervisor::shutdown() {
  auto self = shared_from_this();
  // Closing waits up to seconds for the terminals' children to end.
  const auto close_terminals = [self] { self->terminals_->close_all(); };
  co_await async::run_blocking(close_terminals);
  for (const std::string& id : runs_.ids()) {
    const CoreResult<void> stopped = co_await stop_session(id);
    (void)stopped;
  }
}

}  // namespace vellicor::supervisor
