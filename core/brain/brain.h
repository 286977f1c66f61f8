#pragma once
// The brain: a project's shared tasks, notes and handoffs in the SQLite file brain.sqlite of the
// data folder. This program holds one connection to it; the agents' brain MCP server processes use
// the same file at the same time. Claims, notes, handoffs and reviews are written only by those;
// this program registers, lists and deletes projects, sets reviewers, adds tasks for the user and
// reads a project's brain for display.
//
// One lock guards the connection; every operation takes it once for its database work and releases
// it before returning. No operation sends events: callers announce their own changes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/brain/brain_error.h"
#include "core/brain/records.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

class Brain {
 public:
  // Opens or creates the database file: busy timeout 5 s, WAL journal, foreign keys on, synchronous
  // NORMAL; creates the missing tables and indexes and adds missing columns. A file that is there is
  // first looked at read-only (brain_file.h); another program's file is refused and left as it was.
  // A -wal or journal beside a missing or empty file is first set aside, and said on standard error
  // (set_aside_orphaned_journals). Any failure is `db`.
  static BrainResult<std::unique_ptr<Brain>> open(const std::filesystem::path& path);

  Brain(const Brain&) = delete;
  Brain& operator=(const Brain&) = delete;

  // SQLite's data version: it moves only when another connection commits, never for this one's
  // own writes.
  BrainResult<std::int64_t> data_version();

  // Every project, oldest first.
  BrainResult<std::vector<Project>> projects();
  BrainResult<Project> project(std::string_view id);

  // Inserts the project, or replaces the name and repository path of the one with this id (its
  // created_at and reviewer stay). Returns the project as stored.
  BrainResult<Project> upsert_project(std::string_view id, std::string_view name, std::string_view repo_path);

  // Stores the reviewer trimmed; an absent or blank reviewer clears it. Returns the project as read
  // back.
  BrainResult<Project> set_reviewer(std::string_view project_id, const std::optional<std::string>& reviewer);

  // Removes the project with its handoffs, notes and tasks in one transaction: all or nothing.
  BrainResult<void> delete_project(std::string_view id);

  BrainResult<Task> task(std::int64_t id);

  // Adds an open task; created_by is "{agent} ({provider})". A blank title is `invalid` before the
  // database is touched; the title is stored as given.
  BrainResult<Task> add_task(std::string_view project_id, std::string_view title, std::string_view detail,
                             const AuthorIdentity& author);

  // The project, all its tasks (oldest first), and its newest `limit` notes and handoffs, each list
  // oldest first.
  BrainResult<ProjectView> project_view(std::string_view project_id, std::int64_t limit);

  // The same view as the JSON text of its generic value (keys sorted at every depth), written
  // straight from the rows: a project's tasks can run to many thousands.
  BrainResult<std::string> project_view_text(std::string_view project_id, std::int64_t limit);

 private:
  explicit Brain(Connection db) : db_(std::move(db)) {}

  // These expect the lock to be held.
  BrainResult<Project> project_locked(std::string_view id);
  BrainResult<Task> task_locked(std::int64_t id);
  BrainResult<std::vector<Task>> tasks_locked(std::string_view project_id);
  BrainResult<std::vector<Note>> notes_locked(std::string_view project_id, std::int64_t limit);
  BrainResult<std::vector<Handoff>> handoffs_locked(std::string_view project_id, std::int64_t limit);
  BrainResult<void> delete_rows_locked(std::string_view id);
  BrainResult<void> append_tasks_text_locked(std::string& out, std::string_view project_id);

  std::mutex mutex_;
  Connection db_;
};

}  // namespace vellicor::brain
