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

// What a database file is to this build: the one decision both the app and the agents' brain MCP
// servers make before they use a file, from its application id and its whole schema.
// SQLite's own tables are no part of a schema here: it makes and keeps them itself, the statistics
// tables that ANALYZE and "PRAGMA optimize" add to any file (sqlite_stat1 to sqlite_stat4) and
// AUTOINCREMENT's sqlite_sequence. The indexes it makes for a table's UNIQUE and PRIMARY KEY
// constraints (sqlite_autoindex_...) are: a constraint of its own makes a file another program's.
enum class BrainFile {
  current,  // our application id and exactly the schema this build makes: every table, column,
            // foreign key and index, and nothing else (no other table, index, view or trigger)
  empty,    // no application id and no schema object at all: a new file
  earlier,  // no application id, the brain's tables with the brain's columns (the columns added
            // later may be missing) and UNIQUE and PRIMARY KEY constraints, and nothing but the
            // brain's indexes beside them: a file made before the id was set
};

// Judges the file open on `db`. Any other file belongs to another program (another application
// id, our id on a schema that is not exactly ours, or no id on anything else) and is refused with
// "<file_name> belongs to another program; it was left as it is". Reads only.
SqlResult<BrainFile> judge_brain_file(Connection& db, std::string_view file_name);

// In one transaction that holds the write lock: judges the file (judge_brain_file; a refused file
// is left as it was, byte for byte, and so is any file when a step fails), then makes an empty or
// earlier file current: the application id, whatever tables and indexes are missing, then the review
// columns that files of earlier versions lack (existing rows get NULL there). A current file is not
// written. Call it before switching the journal mode, which writes to the file.
SqlResult<void> apply_schema(Connection& db, std::string_view file_name);

// One line per column of `table`: position, name, declared type, NOT NULL, default and primary-key
// flag; none when there is no such table.
SqlResult<std::vector<std::string>> describe_columns(Connection& db, std::string_view table);

}  // namespace vellicor::brain
