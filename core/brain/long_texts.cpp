#include "core/brain/long_texts.h"

#include <algorithm>
#include <cstdint>
#include <span>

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

struct Column {
  std::string_view name;
  std::size_t head;  // bytes read of a TEXT value; 0: read as it is (numbers and ids)
};

constexpr std::size_t kText = kMaxTextBytes + 1;
constexpr std::size_t kTestJson = kMaxTestJsonBytes + 1;

constexpr Column kProjectTextColumns[] = {
    {"id", 0}, {"name", kText}, {"repo_path", kText}, {"created_at", 0}, {"reviewer", kText}};
constexpr Column kTaskTextColumns[] = {
    {"id", 0},         {"project_id", 0},     {"title", kText},           {"detail", kText},
    {"status", kText}, {"claimed_by", kText}, {"claimed_session", kText}, {"created_by", kText},
    {"updated_at", 0}};
constexpr Column kNoteTextColumns[] = {
    {"id", 0},         {"project_id", 0},         {"task_id", 0},   {"kind", kText}, {"body", kText},
    {"author", kText}, {"author_session", kText}, {"created_at", 0}};
constexpr Column kHandoffTextColumns[] = {{"id", 0},
                                          {"project_id", 0},
                                          {"task_id", 0},
                                          {"from_agent", kText},
                                          {"from_session", kText},
                                          {"to_agent", kText},
                                          {"summary", kText},
                                          {"branch", kText},
                                          {"commit_sha", kText},
                                          {"worktree", kText},
                                          {"test_json", kTestJson},
                                          {"open_question", kText},
                                          {"status", kText},
                                          {"picked_up_by", kText},
                                          {"created_at", 0},
                                          {"reviewer", kText},
                                          {"review_verdict", kText},
                                          {"review_notes", kText}};

struct Table {
  std::string_view select;  // the record's select list (queries.h)
  std::string_view name;
  std::span<const Column> columns;
};

const Table kTables[] = {{kSelectProject, "projects", kProjectTextColumns},
                         {kSelectTask, "tasks", kTaskTextColumns},
                         {kSelectNote, "notes", kNoteTextColumns},
                         {kSelectHandoff, "handoffs", kHandoffTextColumns}};

// The select list of `table` with each text read as far as its head.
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
           "',rowid," + std::to_string(c.head) + ") WHEN 'blob' THEN x'' ELSE " + name + " END";
  }
  return out + " FROM " + std::string(table.name);
}

}  // namespace

SqlResult<void> prepare_long_text_reading(Connection& db) {
  db.limit_value_length(kMaxLoadedValueBytes);
  if (sqlite3_create_function_v2(db.handle(), "brain_text_head", 4, SQLITE_UTF8, nullptr, text_head, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    return std::unexpected(SqlError{sqlite3_errmsg(db.handle()), sqlite3_errcode(db.handle()) & 0xff});
  }
  return {};
}

std::string with_texts_cut(std::string_view query) {
  for (const Table& table : kTables) {
    if (query.starts_with(table.select))
      return select_with_heads(table) + std::string(query.substr(table.select.size()));
  }
  return std::string(query);
}

}  // namespace vellicor::brain
