#include "core/brain/schema_check.h"

#include <string>
#include <vector>

#include "core/base/try.h"
#include "core/brain/schema.h"

namespace vellicor::brain {

namespace {

constexpr const char* kTables[] = {"projects", "tasks", "notes", "handoffs"};

// One line per column: position, name, type, NOT NULL, default and primary-key flag.
SqlResult<std::vector<std::string>> describe_table(Connection& db, const char* table) {
  return query_rows<std::string>(
      db,
      "SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || ifnull(dflt_value, '-') || '|' || pk "
      "FROM pragma_table_info(?1) ORDER BY cid",
      {std::string_view(table)}, [](const Statement& row) { return row.text(0); });
}

}  // namespace

SqlResult<void> check_schema(Connection& db) {
  // The reference is the schema this build creates, made afresh in memory.
  auto reference =
      VELLICOR_TRY(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY));
  if (auto made = apply_schema(reference, ":memory:"); !made) return made;
  for (const char* table : kTables) {
    auto expected = VELLICOR_TRY(describe_table(reference, table));
    auto found = VELLICOR_TRY(describe_table(db, table));
    if (found.empty()) return std::unexpected(SqlError{std::string("the brain has no table ") + table});
    if (found != expected)
      return std::unexpected(SqlError{std::string("the brain's table ") + table +
                                      " has columns this program does not know (a different release made it)"});
  }
  return {};
}

}  // namespace vellicor::brain
