#pragma once
// Where the programs the spawner starts are found: a program named on PATH, and the job guardian.

#include <expected>
#include <string>
#include <system_error>

#include "core/os/environment.h"

namespace vellicor::os {

// The path `spawn` executes for `program`: as given when it has a slash, else the first entry of
// the PATH of `env` (glibc's default when unset) holding a regular file with execute permission.
// Empty and relative entries are taken against this process's folder. ENOENT when nothing matches,
// EACCES when only non-executable matches exist.
std::expected<std::string, std::error_code> resolve_program(const std::string& program, const Environment& env);

// The job guardian program: beside the running executable, else where this build put it; empty
// when neither is there (children then run without a job). Looked for once.
const std::string& job_guardian_path();

}  // namespace vellicor::os
