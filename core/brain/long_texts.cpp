#include "core/brain/long_texts.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core/brain/queries.h"
#include "core/brain/text_limits.h"

namespace vellicor::brain {

namespace {

// brain_text_head(table, column, rowid, bytes)
void text_head(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(context);
  const auto* table = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* column = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const sqlite3_int64 rowid = sqlite3_value_int64(argv[2]);
  const sqlite3_int64 wanted = std::max<sqlite3_int64>(sqlite3_value_int64(argv[3]), 0);
  if (table == nullptr || column == nullptr) return sqlite3_result_error(context, "brain_text_head: no cell named", -1);
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
    sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    sqlite3_blob_close(blob);
    return;
  }
  const int bytes = static_cast<int>(std::min<sqlite3_int64>(sqlite3_blob_bytes(blob), wanted));
  // Read into memory the result then owns, so the head is not copied again.
  char* head = static_cast<char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(bytes) + 1));
  if (head == nullptr) {
    sqlite3_blob_close(blob);
    return sqlite3_result_error_nomem(context);
  }
  const int read = sqlite3_blob_read(blob, head, bytes, 0);
  sqlite3_blob_close(blob);
  if (read != SQLITE_OK) {
    sqlite3_free(head);
    return sqlite3_result_error_code(context, read);
  }
  sqlite3_result_text64(context, head, static_cast<sqlite3_uint64>(bytes), sqlite3_free, SQLITE_UTF8);
}

// brain_value_fit(table, column, rowid, is_text, kept): the TEXT or BLOB value in that cell when it
// is at most `kept` bytes long, as long as its readers read of it; else a text cut as the readers
// cut it (capped_text), or an empty blob.
void value_fit(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(context);
  const auto* table = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* column = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const bool is_text = sqlite3_value_int(argv[3]) != 0;
  const sqlite3_int64 kept = sqlite3_value_int64(argv[4]);
  if (table == nullptr || column == nullptr) return sqlite3_result_error(context, "brain_value_fit: no cell named", -1);
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db, "main", table, column, sqlite3_value_int64(argv[2]), 0, &blob) != SQLITE_OK) {
    sqlite3_result_error(context, sqlite3_errmsg(db), -1);
    sqlite3_blob_close(blob);
    return;
  }
  const int size = sqlite3_blob_bytes(blob);
  const bool fits = size <= kept;
  if (!fits && !is_text) {
    sqlite3_blob_close(blob);
    return sqlite3_result_zeroblob(context, 0);
  }
  std::string value(fits ? static_cast<std::size_t>(size) : kMaxTextBytes + 1, '\0');
  const int read = sqlite3_blob_read(blob, value.data(), static_cast<int>(value.size()), 0);
  sqlite3_blob_close(blob);
  if (read != SQLITE_OK) return sqlite3_result_error_code(context, read);
  if (!fits) value = capped_text(std::move(value));
  if (is_text) {
    sqlite3_result_text64(context, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    sqlite3_result_blob64(context, value.data(), value.size(), SQLITE_TRANSIENT);
  }
}

struct Column {
  std::string_view name;
  std::size_t head;  // bytes read of a TEXT value; 0: read as it is (numbers)
  bool key = false;  // names the row or its project: never rewritten
};

constexpr std::size_t kText = kMaxTextBytes + 1;
constexpr std::size_t kTestJson = kMaxTestJsonBytes + 1;

constexpr Column kProjectTextColumns[] = {
    {"id", kText, true}, {"name", kText}, {"repo_path", kText}, {"created_at", 0}, {"reviewer", kText}};
constexpr Column kTaskTextColumns[] = {
    {"id", 0, true},       {"project_id", kText, true}, {"title", kText},      {"detail", kText}, {"status", kText},
    {"claimed_by", kText}, {"claimed_session", kText},  {"created_by", kText}, {"updated_at", 0}};
constexpr Column kNoteTextColumns[] = {
    {"id", 0, true},   {"project_id", kText, true}, {"task_id", 0},   {"kind", kText}, {"body", kText},
    {"author", kText}, {"author_session", kText},   {"created_at", 0}};
constexpr Column kHandoffTextColumns[] = {{"id", 0, true},       {"project_id", kText, true}, {"task_id", 0},
                                          {"from_agent", kText}, {"from_session", kText},     {"to_agent", kText},
                                          {"summary", kText},    {"branch", kText},           {"commit_sha", kText},
                                          {"worktree", kText},   {"test_json", kTestJson},    {"open_question", kText},
                                          {"status", kText},     {"picked_up_by", kText},     {"created_at", 0},
                                          {"reviewer", kText},   {"review_verdict", kText},   {"review_notes", kText}};

struct Table {
  std::string_view select;  // the record's select list (queries.h)
  std::string_view name;
  std::span<const Column> columns;
  std::string_view project_index;  // the index on its project_id; empty: none
};

const Table kTables[] = {{kSelectProject, "projects", kProjectTextColumns, ""},
                         {kSelectTask, "tasks", kTaskTextColumns, "idx_tasks_project"},
                         {kSelectNote, "notes", kNoteTextColumns, "idx_notes_project"},
                         {kSelectHandoff, "handoffs", kHandoffTextColumns, "idx_handoffs_project"}};

// The condition "project_id=?N" that `rest` (what follows a select list) begins with, or none.
std::string_view project_condition(std::string_view rest) {
  constexpr std::string_view kWhere = " WHERE ";
  constexpr std::string_view kProject = "project_id=?";
  if (!rest.starts_with(kWhere) || !rest.substr(kWhere.size()).starts_with(kProject)) return {};
  std::size_t end = kWhere.size() + kProject.size();
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
  if (end == kWhere.size() + kProject.size()) return {};
  return rest.substr(kWhere.size(), end - kWhere.size());
}

// The select list of `table` with each text read as far as its head, each under its column's name.
std::string select_with_heads(const Table& table) {
  std::string out = "SELECT ";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    if (i > 0) out += ',';
    const std::string name(c.name);
    if (c.head == 0) {
      out += name;
      continue;
    }
    out += "CASE typeof(" + name + ") WHEN 'text' THEN brain_text_head('" + std::string(table.name) + "','" + name +
           "',rowid," + std::to_string(c.head) + ") WHEN 'blob' THEN x'' ELSE " + name + " END AS " + name;
  }
  return out + " FROM " + std::string(table.name);
}

}  // namespace

SqlResult<void> prepare_long_text_reading(Connection& db) {
  db.limit_value_length(kMaxLoadedValueBytes);
  using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
  struct Added {
    const char* name;
    int arguments;
    Function function;
  };
  const Added functions[] = {{"brain_text_head", 4, text_head}, {"brain_value_fit", 5, value_fit}};
  for (const auto& [name, arguments, function] : functions) {
    if (sqlite3_create_function_v2(db.handle(), name, arguments, SQLITE_UTF8, nullptr, function, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
      return std::unexpected(SqlError{sqlite3_errmsg(db.handle()), sqlite3_errcode(db.handle()) & 0xff});
    }
  }
  return {};
}

std::string with_texts_cut(std::string_view query) {
  // The record's columns come from a subquery that reads only their heads, so what the rest of the
  // query compares and orders by are the heads too: a value too long to load is never loaded, and
  // a head longer than any compared text still differs from it.
  for (const Table& table : kTables) {
    if (!query.starts_with(table.select)) continue;
    const std::string_view rest = query.substr(table.select.size());
    std::string rows = select_with_heads(table);
    // The project's rows are found through its index, as the query itself finds them: a project's
    // id is compared inside the index, where no value is loaded, and the rows of other projects are
    // never read.
    if (const auto project = project_condition(rest); !project.empty() && !table.project_index.empty())
      rows += " INDEXED BY " + std::string(table.project_index) + " WHERE " + std::string(project);
    return "SELECT * FROM (" + rows + ")" + std::string(rest);
  }
  return std::string(query);
}

std::string fit_row_statement(std::string_view table_name) {
  for (const Table& table : kTables) {
    if (table.name != table_name) continue;
    const std::string name(table.name);
    std::string out = "UPDATE " + name + " SET ";
    bool first = true;
    for (const Column& c : table.columns) {
      if (c.key) continue;
      const std::string column(c.name);
      if (!first) out += ',';
      first = false;
      // As much of a value as its readers read: its head but the one byte that shows a cut. A text in
      // a column of numbers fails every read alike, however long it is.
      const std::string kept = std::to_string(c.head == 0 ? kMaxTextBytes : c.head - 1);
      out += column + "=CASE typeof(" + column + ") WHEN 'text' THEN brain_value_fit('" + name + "','" + column +
             "',rowid,1," + kept + ") WHEN 'blob' THEN brain_value_fit('" + name + "','" + column + "',rowid,0," +
             kept + ") ELSE " + column + " END";
    }
    return out + " WHERE id=?1";
  }
  return {};
}

}  // namespace vellicor::brain
