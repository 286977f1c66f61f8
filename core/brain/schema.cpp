#include "core/brain/schema.h"

#include <array>

namespace vellicor::brain {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  repo_path TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tasks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL REFERENCES projects(id),
  title TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open','claimed','done')),
  claimed_by TEXT,
  claimed_session TEXT,
  created_by TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS notes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL REFERENCES projects(id),
  task_id INTEGER REFERENCES tasks(id),
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  author TEXT NOT NULL,
  author_session TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS handoffs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT NOT NULL REFERENCES projects(id),
  task_id INTEGER REFERENCES tasks(id),
  from_agent TEXT NOT NULL,
  from_session TEXT NOT NULL,
  to_agent TEXT,
  summary TEXT NOT NULL,
  branch TEXT,
  commit_sha TEXT,
  worktree TEXT,
  test_json TEXT,
  open_question TEXT,
  status TEXT NOT NULL DEFAULT 'open',
  picked_up_by TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tasks_project ON tasks(project_id);
CREATE INDEX IF NOT EXISTS idx_notes_project ON notes(project_id, id);
CREATE INDEX IF NOT EXISTS idx_handoffs_project ON handoffs(project_id, id);
)sql";

// Columns added after the first release, in the order they are added.
struct AddedColumn {
  const char* table_info_sql;  // finds the column by the name bound to ?1
  const char* column;
  const char* add_sql;
};

constexpr std::array kAddedColumns = {
    AddedColumn{"SELECT 1 FROM pragma_table_info('projects') WHERE name=?1", "reviewer",
                "ALTER TABLE projects ADD COLUMN reviewer TEXT"},
    AddedColumn{"SELECT 1 FROM pragma_table_info('handoffs') WHERE name=?1", "reviewer",
                "ALTER TABLE handoffs ADD COLUMN reviewer TEXT"},
    AddedColumn{"SELECT 1 FROM pragma_table_info('handoffs') WHERE name=?1", "review_verdict",
                "ALTER TABLE handoffs ADD COLUMN review_verdict TEXT"},
    AddedColumn{"SELECT 1 FROM pragma_table_info('handoffs') WHERE name=?1", "review_notes",
                "ALTER TABLE handoffs ADD COLUMN review_notes TEXT"},
};

SqlResult<bool> column_exists(Connection& db, const AddedColumn& added) {
  auto stmt = db.prepare(added.table_info_sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind_text(1, added.column); !bound) return std::unexpected(bound.error());
  return stmt->step();
}

}  // namespace

SqlResult<void> apply_schema(Connection& db) {
  if (auto created = db.exec(kSchema); !created) return created;
  for (const auto& added : kAddedColumns) {
    auto exists = column_exists(db, added);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) continue;
    if (auto altered = db.exec(added.add_sql); !altered) return altered;
  }
  return {};
}

}  // namespace vellicor::brain
