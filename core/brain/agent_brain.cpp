#include "core/brain/agent_brain.h"

#include "core/base/try.h"
#include "core/brain/brain_file.h"
#include "core/brain/connection_settings.h"
#include "core/brain/queries.h"
#include "core/brain/rows.h"

namespace vellicor::brain {

std::string_view verdict_name(ReviewVerdict verdict) { return kVerdictNames[static_cast<std::size_t>(verdict)]; }

AgentBrain::AgentBrain(Connection db, std::string project_id, AuthorIdentity author)
    : db_(std::move(db)), project_id_(std::move(project_id)), author_(std::move(author)) {}

BrainResult<std::unique_ptr<AgentBrain>> AgentBrain::open(const std::filesystem::path& path, std::string project_id,
                                                          AuthorIdentity author) {
  // Looked at read-only first: only the app's current brain is used; any other file, and its
  // journals, stay exactly as they were. A -wal without its -shm waits for the app too: this
  // connection would be its first, making the -shm.
  auto kind = inspect_brain_file(path);
  if (!kind) return fail(kind.error());
  if (*kind != BrainFile::current || wal_without_shm(path))
    return fail(SqlError{path.string() + " is not a brain the app has opened yet; it was left as it is"});
  // No SQLITE_OPEN_CREATE: the app makes the file; a missing one is an error, not a new brain.
  auto db = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(db.error());
  if (auto ok = apply_connection_settings(*db); !ok) return fail(ok.error());
  return std::unique_ptr<AgentBrain>(new AgentBrain(std::move(*db), std::move(project_id), std::move(author)));
}

std::string AgentBrain::signature() const { return author_.agent + " (" + author_.provider + ")"; }

BrainResult<Project> AgentBrain::project() {
  return require_row<Project>(db_, std::string(kSelectProject) + " WHERE id=?1", {project_id_}, read_project,
                              BrainError::project_not_found(project_id_));
}

BrainResult<Task> AgentBrain::task(std::int64_t id) {
  return require_row<Task>(db_, std::string(kSelectTask) + " WHERE id=?1 AND project_id=?2", {id, project_id_},
                           read_task, BrainError::task_not_found(id));
}

BrainResult<Handoff> AgentBrain::handoff(std::int64_t id) {
  return require_row<Handoff>(db_, std::string(kSelectHandoff) + " WHERE id=?1 AND project_id=?2", {id, project_id_},
                              read_handoff, BrainError::handoff_not_found(id));
}

BrainResult<AgentContext> AgentBrain::context() {
  // One read transaction, so the lists agree with each other.
  if (auto begun = db_.exec("BEGIN DEFERRED"); !begun) return fail(begun.error());
  auto context = [&]() -> BrainResult<AgentContext> {
    auto project = VELLICOR_TRY(this->project());
    auto tasks = VELLICOR_TRY(all_rows<Task>(
        db_, std::string(kSelectTask) + " WHERE project_id=?1 AND status IN ('open','claimed') ORDER BY id",
        {project_id_}, read_task));
    auto notes = VELLICOR_TRY(
        newest_rows<Note>(db_, newest_project_rows_query(kSelectNote), {project_id_, kContextNotes}, read_note));
    auto handoffs = VELLICOR_TRY(newest_rows<Handoff>(
        db_,
        std::string(kSelectHandoff) +
            " WHERE project_id=?1 AND ((status='open' AND (to_agent=?2 OR to_agent IS NULL) AND from_agent<>?2)"
            " OR (status='changes_requested' AND from_agent=?2)) ORDER BY id DESC LIMIT ?3",
        {project_id_, author_.agent, kContextHandoffs}, read_handoff));
    auto reviews = VELLICOR_TRY(newest_rows<Handoff>(
        db_,
        std::string(kSelectHandoff) +
            " WHERE project_id=?1 AND status='in_review' AND reviewer=?2 ORDER BY id DESC LIMIT ?3",
        {project_id_, author_.agent, kContextHandoffs}, read_handoff));
    return AgentContext{std::move(project), std::move(tasks), std::move(notes), std::move(handoffs),
                        std::move(reviews)};
  }();
  (void)db_.exec("COMMIT");
  return context;
}

}  // namespace vellicor::brain
