/*
 * Keeps one SQLite connection to the brain behind a mutex and runs this program's work on projects
 * and tasks through it. Names, titles and paths are measured before the lock is taken; the
 * database work then goes through the _locked helpers, which do not lock for themselves. Opening
 * follows a fixed order: orphaned journals are set aside, an existing file is inspected, and only
 * then is a writable connection made and given its schema and settings.
 */
#include "core/brain/brain.h"

#include <cstdio>

#include "core/base/clock.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/brain/brain_file.h"
#include "core/brain/connection_settings.h"
#include "core/brain/queries.h"
#include "core/brain/rows.h"
#include "core/brain/schema.h"
#include "core/brain/text_limits.h"

namespace vellicor::brain {

namespace {

// What this program writes is read back whole: a longer value is refused by name, before the
// database is touched.
BrainResult<void> within(std::string_view value, std::size_t max_bytes, std::string_view what) {
  // The limit is inclusive and counts bytes, not characters: with a limit of 10, a value of 10
  // bytes passes and one of 11 is refused, and a letter that takes two bytes in UTF-8 counts as
  // two.
  if (value.size() <= max_bytes) return {};
  return std::unexpected(
      BrainError::invalid(std::string(what) + " is longer than " + std::to_string(max_bytes) + " bytes"));
}

}  // namespace

BrainResult<std::unique_ptr<Brain>> Brain::open(const std::filesystem::path& path) {
  // A journal left without its file is kept under a name of its own, and told of, before SQLite,
  // making a new brain, would delete it.
  auto orphans = set_aside_orphaned_journals(path);
  if (!orphans) return fail(orphans.error());
  for (const std::string& line : *orphans) {
    std::fprintf(stderr, "vellicor: %s; a new brain is made\n", line.c_str());
  }
  // A file that is there is looked at read-only first: another program's file, and its journals,
  // stay exactly as they were.
  if (something_at(path)) {
    // Only a refusal matters here. This must come before the writable open below, which may create
    // or change files.
    if (auto looked = inspect_brain_file(path); !looked) return fail(looked.error());
  }
  // NOMUTEX leaves out SQLite's own lock on the connection, so it must not be used by two threads
  // at once; mutex_ sees to that.
  auto db = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(db.error());
  // The file is judged again under the write lock and its schema made before the journal mode,
  // which writes to it, is set.
  if (auto ok = db->set_busy_timeout(kBusyTimeoutMs); !ok) return fail(ok.error());
  // The busy timeout is already set, so a lock held by another process is waited for and does not
  // fail the schema step at once.
  if (auto ok = apply_schema(*db, path.string()); !ok) return fail(ok.error());
  if (auto ok = apply_connection_settings(*db); !ok) return fail(ok.error());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Brain>(new Brain(std::move(*db)));
}

// The number means something only when compared with an earlier one from this same connection.
BrainResult<std::int64_t> Brain::data_version() {
  std::lock_guard lock(mutex_);
  return require_row<std::int64_t>(
      db_, "PRAGMA data_version", {}, [](const Statement& row) { return row.integer(0); },
      BrainError::db("PRAGMA data_version returned no row"));
}

BrainResult<std::vector<Project>> Brain::projects() {
  std::lock_guard lock(mutex_);
  return all_rows<Project>(db_, std::string(kSelectProject) + " ORDER BY created_at", {}, read_project);
}

BrainResult<Project> Brain::project(std::string_view id) {
  std::lock_guard lock(mutex_);
  // The lock is taken here and not in the helper, because methods that already hold it use the
  // helper too and a std::mutex cannot be locked twice by one thread.
  return project_locked(id);
}

BrainResult<Project> Brain::project_locked(std::string_view id) {
  return require_row<Project>(db_, std::string(kSelectProject) + " WHERE id=?1", {id}, read_project,
                              BrainError::project_not_found(std::string(id)));
}

BrainResult<Project> Brain::upsert_project(std::string_view id, std::string_view name, std::string_view repo_path) {
  VELLICOR_TRY(within(id, kMaxTextBytes, "the project's id"));
  VELLICOR_TRY(within(name, kMaxTextBytes, "the project's name"));
  VELLICOR_TRY(within(repo_path, kMaxPathBytes, "the project's repository folder"));
  // Used only when the row is new: the conflict branch leaves created_at out of its SET list.
  const std::int64_t created_at = now_ms();
  std::lock_guard lock(mutex_);
  // The row as stored comes back from the same statement: on a conflict it keeps its first
  // created_at and its reviewer.
  auto row = rewrite_row(db_, "projects", id, [&] {
    return query_row<Project>(
        db_,
        "INSERT INTO projects (id,name,repo_path,created_at) VALUES (?1,?2,?3,?4)\n"
        "                 ON CONFLICT(id) DO UPDATE SET name=excluded.name, repo_path=excluded.repo_path\n"
        "                 RETURNING id,name,repo_path,created_at,reviewer",
        {id, name, repo_path, created_at}, read_project);
  });
  // Two layers are unwrapped: the outer one fails when the statement does, the inner one is empty
  // when the statement ran but gave no row.
  if (!row) return fail(row.error());
  if (!*row) return std::unexpected(BrainError::db("the project insert returned no row"));
  return std::move(**row);
}

BrainResult<Project> Brain::set_reviewer(std::string_view project_id, const std::optional<std::string>& reviewer) {
  // An absent reviewer and a blank one both become an empty view, which is stored as NULL below.
  // The view points into the caller's string, which outlives the call.
  const std::string_view trimmed = reviewer ? trim(*reviewer) : std::string_view();
  VELLICOR_TRY(within(trimmed, kMaxNameBytes, "the reviewer's name"));
  std::lock_guard lock(mutex_);
  // An UPDATE that matches no row is no error in SQLite, so an unknown project has to be caught
  // first.
  if (auto exists = project_locked(project_id); !exists) return exists;
  const SqlParam stored = trimmed.empty() ? SqlParam(nullptr) : SqlParam(trimmed);
  if (auto done =
          rewrite_row(db_, "projects", project_id,
                      [&] {
                        return execute(db_, "UPDATE projects SET reviewer=?1 WHERE id=?2", {stored, project_id});
                      });
      !done)
    return fail(done.error());
  return project_locked(project_id);
}

BrainResult<void> Brain::delete_project(std::string_view id) {
  std::lock_guard lock(mutex_);
  // Without this lookup, deleting an unknown project would match no rows and report success.
  VELLICOR_TRY(project_locked(id));
  auto deleted = delete_rows_locked(id);
  // A failed delete can leave the transaction open, and later work on this connection would then
  // run inside it. The state is asked for first because BEGIN itself may have failed, or SQLite
  // may have rolled back already. The rollback's own result is dropped so that the caller gets the
  // first error.
  if (!deleted && db_.in_transaction()) (void)db_.exec("ROLLBACK");
  return deleted;
}

// On failure this returns with the transaction possibly still open; the caller has to roll it
// back.
BrainResult<void> Brain::delete_rows_locked(std::string_view id) {
  // Rows that refer to others go first, so the foreign keys hold at every step.
  constexpr const char* kDeletes[] = {
      "DELETE FROM handoffs WHERE project_id=?1",
      "DELETE FROM notes WHERE project_id=?1",
      "DELETE FROM tasks WHERE project_id=?1",
      "DELETE FROM projects WHERE id=?1",
  };
  if (auto begun = db_.exec("BEGIN DEFERRED"); !begun) return fail(begun.error());
  for (const char* sql : kDeletes) {
    if (auto done = execute(db_, sql, {id}); !done) return fail(done.error());
  }
  if (auto committed = db_.exec("COMMIT"); !committed) return fail(committed.error());
  return {};
}

BrainResult<Task> Brain::task(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return task_locked(id);
}

BrainResult<Task> Brain::task_locked(std::int64_t id) {
  return require_row<Task>(db_, std::string(kSelectTask) + " WHERE id=?1", {id}, read_task,
                           BrainError::task_not_found(id));
}

BrainResult<Task> Brain::add_task(std::string_view project_id, std::string_view title, std::string_view detail,
                                  const AuthorIdentity& author) {
  // Trimming serves only this test; the title is measured and stored with its blanks.
  if (trim(title).empty()) return std::unexpected(BrainError::invalid("task title is empty"));
  VELLICOR_TRY(within(title, kMaxTextBytes, "the task's title"));
  VELLICOR_TRY(within(detail, kMaxTextBytes, "the task's detail"));
  std::lock_guard lock(mutex_);
  VELLICOR_TRY(project_locked(project_id));
  const std::string created_by = author.agent + " (" + author.provider + ")";
  const std::int64_t updated_at = now_ms();
  // No status is named here, so the new row takes the column's default.
  if (auto done = execute(db_,
                          "INSERT INTO tasks (project_id,title,detail,created_by,updated_at) "
                          "VALUES (?1,?2,?3,?4,?5)",
                          {project_id, title, detail, std::string_view(created_by), updated_at});
      !done)
    return fail(done.error());
  // The lock is still held, so no other insert on this connection can have changed the last row
  // id.
  return task_locked(db_.last_insert_rowid());
}

BrainResult<std::vector<Task>> Brain::tasks_locked(std::string_view project_id) {
  return all_rows<Task>(db_, project_tasks_query(), {project_id}, read_task);
}

BrainResult<std::vector<Note>> Brain::notes_locked(std::string_view project_id, std::int64_t limit) {
  return newest_rows<Note>(db_, newest_project_rows_query(kSelectNote), {project_id, limit}, read_note);
}

BrainResult<std::vector<Handoff>> Brain::handoffs_locked(std::string_view project_id, std::int64_t limit) {
  return newest_rows<Handoff>(db_, newest_project_rows_query(kSelectHandoff), {project_id, limit}, read_handoff);
}

// The limit applies to notes and handoffs separately and not to tasks: with 20, a project of 300
// tasks gives all 300, and at most 20 notes and 20 handoffs. The lock is held over all four reads,
// so no write through this object falls between them.
BrainResult<ProjectView> Brain::project_view(std::string_view project_id, std::int64_t limit) {
  std::lock_guard lock(mutex_);
  auto project = VELLICOR_TRY(project_locked(project_id));
  auto tasks = VELLICOR_TRY(tasks_locked(project_id));
  auto notes = VELLICOR_TRY(notes_locked(project_id, limit));
  auto handoffs = VELLICOR_TRY(handoffs_locked(project_id, limit));
  return ProjectView{std::move(project), std::move(tasks), std::move(notes), std::move(handoffs)};
}

}  // namespace vellicor::brain
