#include "core/brain/schema.h"
#include "core/base/try.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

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

// Columns added after the first release, in the order they are added (each goes at the end of its
// table).
struct AddedColumn {
  std::string_view table;
  const char* table_info_sql;  // finds the column by the name bound to ?1
  const char* column;
  const char* add_sql;
};

constexpr std::array kAddedColumns = {
    AddedColumn{"projects", "SELECT 1 FROM pragma_table_info('projects') WHERE name=?1", "reviewer",
                "ALTER TABLE projects ADD COLUMN reviewer TEXT"},
    AddedColumn{"handoffs", "SELECT 1 FROM pragma_table_info('handoffs') WHERE name=?1", "reviewer",
                "ALTER TABLE handoffs ADD COLUMN reviewer TEXT"},
    AddedColumn{"handoffs", "SELECT 1 FROM pragma_table_info('handoffs') WHERE name=?1", "review_verdict",
                "ALTER TABLE handoffs ADD COLUMN review_verdict TEXT"},
    AddedColumn{"handoffs", "SELECT 1 FROM pragma_table_info('handoffs') WHERE name=?1", "review_notes",
                "ALTER TABLE handoffs ADD COLUMN review_notes TEXT"},
};

SqlResult<bool> column_exists(Connection& db, const AddedColumn& added) {
  auto stmt = VELLICOR_TRY(db.prepare(added.table_info_sql));
  VELLICOR_TRY(stmt.bind_text(1, added.column));
  return stmt.step();
}

SqlResult<std::int64_t> count_of(Connection& db, std::string_view sql) {
  auto value = VELLICOR_TRY(query_row<std::int64_t>(db, sql, {}, [](const Statement& row) { return row.integer(0); }));
  return value.value_or(0);
}

// The tables and indexes this schema makes, then the columns that files of earlier versions lack.
SqlResult<void> make_schema(Connection& db) {
  if (auto created = db.exec(kSchema); !created) return created;
  for (const auto& added : kAddedColumns) {
    auto exists = VELLICOR_TRY(column_exists(db, added));
    if (exists) continue;
    if (auto altered = db.exec(added.add_sql); !altered) return altered;
  }
  return {};
}

// A database made afresh in memory with this build's schema and id: what a current brain is.
SqlResult<Connection> reference_brain() {
  auto reference =
      VELLICOR_TRY(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY));
  VELLICOR_TRY(make_schema(reference));
  return reference;
}

// Whether the brain's tables are all there with the brain's columns, the columns added by later
// versions aside (an earlier version made the file).
SqlResult<bool> holds_the_brains_tables(Connection& db, Connection& reference) {
  for (const std::string_view table : kBrainTables) {
    const auto expected = VELLICOR_TRY(describe_columns(reference, table));
    const auto found = VELLICOR_TRY(describe_columns(db, table));
    const auto added = std::ranges::count(kAddedColumns, table, &AddedColumn::table);
    if (found.size() > expected.size() || found.size() + static_cast<std::size_t>(added) < expected.size() ||
        !std::equal(found.begin(), found.end(), expected.begin())) {
      return false;
    }
  }
  return true;
}

// SQLite's own tables, which it makes and keeps itself and which say nothing of whose file it is:
// the statistics that ANALYZE and "PRAGMA optimize" add to any file, and AUTOINCREMENT's counters.
// The indexes SQLite makes for a table's UNIQUE and PRIMARY KEY constraints (sqlite_autoindex_...)
// are a part of the schema like any other.
constexpr const char* kNotSqlitesUpkeep =
    "name NOT IN ('sqlite_stat1','sqlite_stat2','sqlite_stat3','sqlite_stat4','sqlite_sequence')";

// The shape of the schema objects of sqlite_master that `objects` (a condition on its columns)
// selects, one line each: every object (type, name, table, and an index's statement), then every
// table's columns and foreign keys and every index's columns.
SqlResult<std::vector<std::string>> describe_schema(Connection& db, const std::string& objects) {
  const auto text = [](const Statement& row) { return row.text(0); };
  auto lines = VELLICOR_TRY(query_rows<std::string>(
      db,
      "SELECT type || '|' || name || '|' || tbl_name || '|' || CASE type WHEN 'index' THEN ifnull(sql, '-') ELSE '' "
      "END FROM sqlite_master WHERE " +
          objects + " ORDER BY type, name",
      {}, text));
  const std::string selected = "(SELECT * FROM sqlite_master WHERE " + objects + ") m";
  auto details = VELLICOR_TRY(query_rows<std::string>(
      db,
      "SELECT m.name || '|column|' || c.cid || '|' || c.name || '|' || c.type || '|' || c.\"notnull\" || '|' || "
      "ifnull(c.dflt_value, '-') || '|' || c.pk FROM " +
          selected +
          ", pragma_table_info(m.name) c WHERE m.type='table' "
          "UNION ALL SELECT m.name || '|key|' || f.id || '|' || f.seq || '|' || f.\"table\" || '|' || f.\"from\" || "
          "'|' || ifnull(f.\"to\", '-') || '|' || f.on_update || '|' || f.on_delete || '|' || f.\"match\" FROM " +
          selected +
          ", pragma_foreign_key_list(m.name) f WHERE m.type='table' "
          "UNION ALL SELECT m.name || '|indexed|' || i.seqno || '|' || ifnull(i.name, '-') FROM " +
          selected + ", pragma_index_info(m.name) i WHERE m.type='index' ORDER BY 1",
      {}, text));
  lines.insert(lines.end(), details.begin(), details.end());
  return lines;
}

SqlResult<BrainFile> judge_steps(Connection& db, std::string_view file_name) {
  const auto foreign = [&] {
    return std::unexpected(SqlError{std::string(file_name) + " belongs to another program; it was left as it is"});
  };
  auto reference = VELLICOR_TRY(reference_brain());
  auto id = VELLICOR_TRY(count_of(db, "PRAGMA application_id"));
  if (id == kBrainApplicationId) {
    // Our mark on a schema that is not exactly ours (another release's, or changed by hand) is
    // no brain this build may use or change.
    auto found = VELLICOR_TRY(describe_schema(db, kNotSqlitesUpkeep));
    auto expected = VELLICOR_TRY(describe_schema(reference, kNotSqlitesUpkeep));
    if (found != expected) return foreign();
    return BrainFile::current;
  }
  if (id != 0) return foreign();
  auto objects = VELLICOR_TRY(count_of(db, "SELECT count(*) FROM sqlite_master"));
  if (objects == 0) return BrainFile::empty;
  auto others = VELLICOR_TRY(count_of(db, std::string("SELECT count(*) FROM sqlite_master WHERE ") + kNotSqlitesUpkeep +
                                              " AND NOT ((type='table' AND name IN ('projects','tasks','notes',"
                                              "'handoffs')) OR (type='index' AND name IN ('idx_tasks_project',"
                                              "'idx_notes_project','idx_handoffs_project')) OR "
                                              "(type='index' AND name GLOB 'sqlite_autoindex_*'))"));
  if (others != 0) return foreign();
  auto tables = VELLICOR_TRY(holds_the_brains_tables(db, reference));
  if (!tables) return foreign();
  // The indexes of the tables' constraints are the brain's own, every one.
  const std::string constraints = "name GLOB 'sqlite_autoindex_*'";
  auto found = VELLICOR_TRY(describe_schema(db, constraints));
  auto expected = VELLICOR_TRY(describe_schema(reference, constraints));
  if (found != expected) return foreign();
  return BrainFile::earlier;
}

SqlResult<void> apply_schema_steps(Connection& db, std::string_view file_name) {
  auto kind = VELLICOR_TRY(judge_brain_file(db, file_name));
  if (kind == BrainFile::current) return {};
  const std::string mark = "PRAGMA application_id=" + std::to_string(kBrainApplicationId);
  if (auto marked = db.exec(mark.c_str()); !marked) return marked;
  return make_schema(db);
}

}  // namespace

SqlResult<std::vector<std::string>> describe_columns(Connection& db, std::string_view table) {
  return query_rows<std::string>(
      db,
      "SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || ifnull(dflt_value, '-') || '|' || pk "
      "FROM pragma_table_info(?1) ORDER BY cid",
      {table}, [](const Statement& row) { return row.text(0); });
}

SqlResult<BrainFile> judge_brain_file(Connection& db, std::string_view file_name) { return judge_steps(db, file_name); }

SqlResult<void> apply_schema(Connection& db, std::string_view file_name) {
  // The write lock first, so the check and the writes see the same file.
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
  auto applied = apply_schema_steps(db, file_name);
  if (!applied) {
    if (db.in_transaction()) (void)db.exec("ROLLBACK");
    return applied;
  }
  return db.exec("COMMIT");
}

}  // namespace vellicor::brain
