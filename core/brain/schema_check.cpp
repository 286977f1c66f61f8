/*
 * Makes the current schema in an in-memory database with apply_schema, then compares the column
 * descriptions of each brain table in turn and returns at the first difference; the checked file
 * is only passed to describe_columns.
 */
#include "core/brain/schema_check.h"

#include <string>
#include <vector>

#include "core/base/try.h"
#include "core/brain/schema.h"

namespace vellicor::brain {

SqlResult<void> check_schema(Connection& db) {
  // The reference is the schema this build creates, made afresh in memory.
  auto reference =
      VELLICOR_TRY(Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY));
  if (auto made = apply_schema(reference, ":memory:"); !made) return made;
  for (const std::string_view table : kBrainTables) {
    auto expected = VELLICOR_TRY(describe_columns(reference, table));
    auto found = VELLICOR_TRY(describe_columns(db, table));
    // Tested before the comparison: a missing table gives no lines, which would otherwise be
    // reported as unknown columns.
    if (found.empty()) return std::unexpected(SqlError{"the brain has no table " + std::string(table)});
    if (found != expected)
      return std::unexpected(SqlError{"the brain's table " + std::string(table) +
                                      " has columns this program does not know (a different release made it)"});
  }
  return {};
}

}  // namespace vellicor::brain
