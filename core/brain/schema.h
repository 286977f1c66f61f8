#pragma once
// The brain database's schema. The file is shared with the brain MCP server program, so table and
// column names, types, defaults, constraints and indexes bind both programs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/brain/sqlite.h"

namespace vellicor::brain {

// The application id our brain files carry in their header ("VLCB"), set when the schema is made.
inline constexpr std::int64_t kBrainApplicationId = 0x564C4342;

// The brain's tables.
inline constexpr std::string_view kBrainTables[] = {"projects", "tasks", "notes", "handoffs"};

// In one transaction: checks that the file is a brain, creates whatever tables and indexes are
// missing, then adds the review columns that files made by earlier versions lack (existing rows get
// NULL there). A brain carries our application id; a file without an id is taken for one only when
// it holds no schema object at all (a new file), or all the brain's tables with the brain's columns
// (the columns added later may be missing) and nothing but the brain's indexes beside them (a file
// made before the id was set); either then gets the id. Any other file belongs to another program:
// it is refused with "<file_name> belongs to another program; it was left as it is" before anything
// is written, and stays byte for byte as it was; so does any file when a step fails. Running it on a
// current file changes nothing. Call it before switching the journal mode, which writes to the file.
SqlResult<void> apply_schema(Connection& db, std::string_view file_name);

// One line per column of `table`: position, name, declared type, NOT NULL, default and primary-key
// flag; none when there is no such table.
SqlResult<std::vector<std::string>> describe_columns(Connection& db, std::string_view table);

}  // namespace vellicor::brain
