// Embedded terminals of the supervisor: shells, sign-in terminals, and what happens when any
// terminal's program ends.

#include <fstream>
#include <system_error>

#include "core/base/try.h"
#include "core/git/git.h"
#include "core/git/repository_env.h"
#include "core/profiles/profile_dirs.h"
#include "core/profiles/profile_env.h"
#include "core/programs/search.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::supervisor {

using git::add_worktree;
using profiles::prepare_profile_dir;
using profiles::profile_env;
using profiles::ProfileEnv;
using programs::default_shell;
using records::CoreError;
using records::ProfileStatus;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using terminal::TerminalCallback;
using terminal::TerminalInfo;
using terminal::TerminalSpec;

namespace fs = std::filesystem;
using adapters::CommandLine;

namespace {

constexpr std::string_view kSignInPrefix = "signin-";
constexpr std::uint64_t kConversationMs = 15'000;

}  // namespace

CoreResult<TerminalInfo> Supervisor::open_shell_terminal(std::string id, std::optional<std::string> project_id,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         TerminalCallback callback) {
  fs::path cwd;
  if (project_id) {
    if (auto project = brain_->project(*project_id); project) {
      std::error_code ec;
      if (fs::is_directory(project->repo_path, ec)) cwd = project->repo_path;
    }
  }
  TerminalSpec spec;
  if (cwd.empty()) {
    cwd = home_folder();
  } else {
    // A shell in a project works on the project's repository, whatever repository this program's
    // environment names; elsewhere it gets the user's environment as it is.
    spec.env_remove = git::repository_env_names();
  }
  spec.id = std::move(id);
  spec.program = default_shell().string();
  spec.cwd = std::move(cwd);
  spec.cols = cols;
  spec.rows = rows;
  auto info = terminals_->open(std::move(spec), std::move(callback));
  if (!info) return std::unexpected(CoreError::other(info.error()));
  return *info;
}

CoreResult<TerminalInfo> Supervisor::open_sign_in_terminal(std::string_view profile_id, std::uint16_t cols,
                                                           std::uint16_t rows, TerminalCallback callback) {
  auto found = VELLICOR_TRY(profile(profile_id));
  auto provider = VELLICOR_TRY(adapter(found.provider));
  if (auto prepared = prepare_profile_dir(found); !prepared) return std::unexpected(CoreError::other(prepared.error()));
  const CommandLine command = provider->sign_in_command();
  std::string id = std::string(kSignInPrefix) + found.id;
  if (terminals_->is_open(id)) return std::unexpected(CoreError::invalid("sign-in is already open"));
  set_profile_status(found.id, ProfileStatus::checking());

  const ProfileEnv env = profile_env(found, command.program);
  TerminalSpec spec;
  spec.id = std::move(id);
  spec.program = command.program.string();
  spec.args = command.args;
  spec.cwd = found.dir;
  spec.env_remove = env.remove;
  spec.env = env.set;
  spec.cols = cols;
  spec.rows = rows;
  auto info = terminals_->open(std::move(spec), std::move(callback));
  if (!info) return std::unexpected(CoreError::other(info.error()));
  return *info;
}

void Supervisor::close_terminal(std::string_view id) {
  const bool is_session = sessions_->find(id).has_value();
  if (is_session && terminals_->is_open(id)) set_status(id, SessionStatus::stopped, std::nullopt);
  terminals_->close(id);
}

asio::awaitable<void> Supervisor::on_terminal_exit(std::string id, std::optional<std::uint32_t> code,
                                                   std::uint64_t open_ms, std::optional<std::uint64_t> instance,
                                                   std::optional<std::uint64_t> generation) {
  // Keep ourselves alive while the checks below run.
  auto self = shared_from_this();
  terminals_->forget(id, instance);
  // The id is open again under a newer opening: this report is about one that is gone already.
  if (instance && terminals_->is_open(id)) co_return;

  if (id.starts_with(kSignInPrefix)) {
    co_await check_profile(id.substr(kSignInPrefix.size()));
    co_return;
  }
  const std::optional<SessionRecord> session = sessions_->find(id);
  if (!session) co_return;  // a shell terminal
  // A later start or opening of the session owns it now, even while it still checks the sign-in.
  if (generation && !sessions_->is_current(id, *generation)) co_return;

  if (open_ms > kConversationMs) {
    // Under the session's lock, and only while the record is there and still this terminal's: a
    // deletion under way finishes first (its folder is then gone for good), and a later start or
    // opening owns the folder.
    const SessionLocks::Guard lock = co_await session_locks_.lock(id);
    const bool current = sessions_->find(id) && (!generation || sessions_->is_current(id, *generation));
    if (lock && current) {
      std::error_code ec;
      fs::create_directories(layout_.session_dir(id), ec);
      std::ofstream(layout_.conversation_marker(id), std::ios::trunc);
    }
  }
  if (code && *code != 0) {
    sessions_->end_run(id, generation, SessionStatus::failed, "exit code " + std::to_string(*code));
  } else {
    sessions_->end_run(id, generation, SessionStatus::exited, std::nullopt);
  }
  if (sessions_->find(id)) co_await check_profile(session->spec.profile_id);
}

CoreResult<fs::path> Supervisor::worktree_path(const SessionSpec& spec, const brain::Project& project) const {
  auto path = layout_.worktree(project.id, spec.name, spec.id);
  if (!path) return std::unexpected(CoreError::invalid(path.error()));
  return *path;
}

CoreResult<fs::path> Supervisor::prepare_worktree(const SessionSpec& spec, const brain::Project& project,
                                                  const os::StopSignal* cancel) const {
  if (!spec.use_worktree) return fs::path(project.repo_path);
  auto path = VELLICOR_TRY(worktree_path(spec, project));
  auto made = add_worktree(project.repo_path, path, spec.branch, cancel, take_back_limit_);
  if (!made) return std::unexpected(CoreError::other(made.error().message()));
  return *made;
}

}  // namespace vellicor::supervisor
