// Projects and tasks of the supervisor.

#include "core/base/text.h"
#include "core/git/git.h"
#include "core/git/names.h"
#include "core/profiles/paths.h"
#include "core/supervisor/supervisor.h"

namespace vellicor {

brain::AuthorIdentity Supervisor::ui_author() { return {"you", "user", "ui"}; }

CoreResult<brain::Project> Supervisor::add_project(std::string_view name, const std::filesystem::path& path) {
  if (!is_git_work_tree(path)) return std::unexpected(CoreError::invalid(path.string() + " is not a Git repository"));
  const std::string id = slug(name);
  // An id that already names another repository is refused: re-pointing it would silently move
  // every session and brain entry of that project to a different folder.
  if (auto existing = brain_->project(id); existing && !same_path(existing->repo_path, path)) {
    return std::unexpected(CoreError::invalid("project " + id + " already belongs to " + existing->repo_path));
  }
  auto stored = brain_->upsert_project(id, name, path.string());
  if (!stored) return std::unexpected(CoreError::other(stored.error().message()));
  return *stored;
}

CoreResult<brain::Project> Supervisor::create_project(std::string_view name, const std::filesystem::path& parent) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return std::unexpected(CoreError::invalid("give the project a name"));
  auto folder = init_project_repo(parent, trimmed);
  if (!folder) return std::unexpected(CoreError::invalid(folder.error().text()));
  return add_project(trimmed, *folder);
}

CoreResult<brain::Task> Supervisor::add_task(std::string_view project_id, std::string_view title,
                                             std::string_view detail) {
  auto task = brain_->add_task(project_id, title, detail, ui_author());
  if (!task) return std::unexpected(CoreError::other(task.error().message()));
  send_event(events_, SupervisorEvent::BrainChanged{std::string(project_id)});
  return *task;
}

}  // namespace vellicor
