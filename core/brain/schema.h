#pragma once
// The brain database's schema. The file is shared with the brain MCP server program, so table and
// column names, types, defaults, constraints and indexes bind both programs.

#include "core/brain/sqlite.h"

namespace vellicor::brain {

// Creates whatever tables and indexes are missing, then adds the review columns that files made
// by earlier versions lack (existing rows get NULL there). Running it on a current file changes
// nothing.
SqlResult<void> apply_schema(Connection& db);

}  // namespace vellicor::brain
