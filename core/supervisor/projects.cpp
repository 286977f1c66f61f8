// Projects and tasks of the supervisor, and the deletion of a project with its sessions.

#include "core/base/text.h"
#include "core/git/git.h"
#include "core/git/names.h"
#include "core/profiles/paths.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::supervisor {

using git::init_project_repo;
using git::is_git_work_tree;
using git::project_folder_name;
using git::slug;
using profiles::same_path;
using records::CoreError;
using records::SupervisorEvent;

namespace {

// An id that already names another repository is refused: re-pointing it would silently move
// every session and brain entry of that project to a different folder.
std::optional<CoreError> taken_by_another_repository(brain::Brain& brain, const std::string& id,
                                                     const std::filesystem::path& path) {
  // The same id with the same path passes, so adding a project again updates its entry instead of
  // being refused.
  if (auto existing = brain.project(id); existing && !same_path(existing->repo_path, path)) {
    return CoreError::invalid("project " + id + " already belongs to " + existing->repo_path);
  }
  return std::nullopt;
}

}  // namespace

brain::AuthorIdentity Supervisor::ui_author() { return {"you", "user", "ui"}; }

CoreResult<brain::Project> Supervisor::add_project(std::string_view name, const std::filesystem::path& path) {
  // Checked before the brain is touched, so a folder without a repository leaves no entry.
  if (!is_git_work_tree(path)) return std::unexpected(CoreError::invalid(path.string() + " is not a Git repository"));
  const std::string id = slug(name);
  if (auto refused = taken_by_another_repository(*brain_, id, path)) return std::unexpected(std::move(*refused));
  auto stored = brain_->upsert_project(id, name, path.string());
  if (!stored) return std::unexpected(CoreError::other(stored.error().message()));
  return *stored;
}

CoreResult<brain::Project> Supervisor::create_project(std::string_view name, const std::filesystem::path& parent) {
  const std::string_view trimmed = trim(name);
  // Tested after trimming, so a name of nothing but spaces is refused as well.
  if (trimmed.empty()) return std::unexpected(CoreError::invalid("give the project a name"));
  // Refused before anything is made, so a refusal leaves no new repository behind.
  if (auto refused = taken_by_another_repository(*brain_, slug(trimmed), parent / project_folder_name(trimmed))) {
    return std::unexpected(std::move(*refused));
  }
  auto folder = init_project_repo(parent, trimmed);
  if (!folder) return std::unexpected(CoreError::invalid(folder.error().message()));
  // Goes through the same checks as a folder the user picked, now against the path that was really
  // made.
  return add_project(trimmed, *folder);
}

CoreResult<brain::Task> Supervisor::add_task(std::string_view project_id, std::string_view title,
                                             std::string_view detail) {
  auto task = brain_->add_task(project_id, title, detail, ui_author());
  if (!task) return std::unexpected(CoreError::other(task.error().message()));
  // Sent only after the task is stored; a failed addition announces nothing.
  send_event(events_, SupervisorEvent::BrainChanged{std::string(project_id)});
  return *task;
}

asio::awaitable<brain::BrainResult<brain::Project>> Supervisor::look_up_project(std::string id) const {
  // The lambda owns its copies of the brain pointer and the id, so the blocking call does not
  // reach back into the supervisor.
  const auto look_up = [brain = brain_, id = std::move(id)] { return brain->project(id); };
  co_return co_await async::run_blocking(look_up);
}

asio::awaitable<CoreResult<std::vector<std::string>>> Supervisor::delete_project(std::string id,
                                                                                 bool remove_worktrees) {
  // Keeps the supervisor alive across the waits below, even if its other owners let go meanwhile.
  auto self = shared_from_this();
  const brain::BrainResult<brain::Project> project = co_await look_up_project(id);
  if (!project) co_return std::unexpected(CoreError::invalid("no such project"));
  std::vector<std::string> notes;
  // Sessions go one after another, and the project's rows only after the last of them.
  for (const std::string& session_id : sessions_->ids_in_project(id)) {
    CoreResult<std::optional<std::string>> deleted = co_await delete_session(session_id, remove_worktrees);
    // The first failure ends the deletion with the project still in the brain, so it can be asked
    // for again. With three sessions and a failure at the second, the first is gone while the
    // third and the project remain.
    if (!deleted) co_return std::unexpected(deleted.error());
    // A deletion can succeed with or without a note; only those with one add to the list returned
    // to the caller.
    if (*deleted) notes.push_back(std::move(**deleted));
  }
  // The brain may be busy for seconds (another writer): it is asked off the workers.
  const auto remove_rows = [self, id] { return self->brain_->delete_project(id); };
  const brain::BrainResult<void> removed = co_await async::run_blocking(remove_rows);
  if (!removed) {
    co_return std::unexpected(CoreError::other(removed.error().message()));
  }
  send_event(events_, SupervisorEvent::BrainChanged{id});
  co_return notes;
}

}  // namespace vellicor::supervisor
