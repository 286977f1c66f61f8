#pragma once
// Checking that a brain file written by the app has the schema this build knows. The brain MCP
// server opens the app's file and must never migrate it: a file with other tables or columns (made
// by a newer or older release) is refused instead.

#include "core/brain/sqlite.h"

namespace vellicor::brain {

// Compares the columns of projects, tasks, notes and handoffs (name, position, declared type, NOT
// NULL, default, primary key) with those `apply_schema` creates. The error names the first table
// that differs.
SqlResult<void> check_schema(Connection& db);

}  // namespace vellicor::brain
