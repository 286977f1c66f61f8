#pragma once
// For the brain's tests: SQL run through the sqlite3 program, the other connection to the
// database, as an agent's server would be.

#include <filesystem>
#include <string>

#include "core/testing/kit.h"

namespace vellicor::brain {

inline testing::ProgramRun sqlite(const std::filesystem::path& db, const std::string& sql) {
  return testing::run_program({"sqlite3", "-batch", db.string(), sql});
}

}  // namespace vellicor::brain
