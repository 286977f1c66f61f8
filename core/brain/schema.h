#pragma once
// The brain database's schema. The file is shared with the brain MCP server program, so table and
// column names, types, defaults, constraints and indexes bind both programs.

#include <cstdint>
#include <string_view>

#include "core/brain/sqlite.h"

namespace vellicor::brain {

// The application id our brain files carry in their header ("VLCB"), set when the schema is made.
inline constexpr std::int64_t kBrainApplicationId = 0x564C4342;

// In one transaction: checks that the file is a brain (our application id; or no id and no table
// but the brain's: a new file, or one made before the id was set, which then gets the id),
// creates whatever tables and indexes are missing, then adds the review columns that files made by
// earlier versions lack (existing rows get NULL there). Another program's database is refused
// before anything is written and stays as it was; so does any file when a step fails. Running it
// on a current file changes nothing. Call it before switching the journal mode, which writes to
// the file. `file_name` names the file in the refusal.
SqlResult<void> apply_schema(Connection& db, std::string_view file_name);

}  // namespace vellicor::brain
