#pragma once
// The data folder claimed for one running program. Two programs on one folder would each rewrite
// the store files whole and lose each other's changes, so setup claims the folder before any store
// is read: an exclusive lock (flock) on its `instance.lock` (`DataLayout::instance_lock_file`),
// held until the program ends (the kernel drops it with the process, however the process ends).

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "app/shell/setup/start_failure.h"
#include "core/base/unique_fd.h"

namespace vellicor::shell {

// How a data folder is named in texts: quoted, control characters escaped, with the variable that
// chose it when one did ("the data folder "/srv/b" that VELLICOR_DATA_DIR names").
std::string describe_data_dir(const std::filesystem::path& dir, bool named_by_variable);

// Makes the folder (with its parents) when it is missing, checks that it is a writable folder and
// takes its lock. A lock another program holds is waited for up to `wait` (a program that is
// updating itself starts its new version just before it ends). Every error names the folder
// (`describe_data_dir`); a folder still locked after `wait` comes with the advice that Brenmoor is
// already running on it. Nothing in an existing folder is changed but the lock file's creation.
std::expected<UniqueFd, StartFailure> claim_data_dir(const std::filesystem::path& dir, bool named_by_variable,
                                                     std::chrono::milliseconds wait);

}  // namespace vellicor::shell
