#pragma once
// A short run of the Claude Code program under a sign-in profile (status check, sign-out).

#include <filesystem>
#include <string>
#include <vector>

#include "core/os/environment.h"
#include "core/os/spawner.h"
#include "core/records/profile.h"

namespace vellicor::claude {

// `program` with `args`, standard input empty, and `inherited` changed by the profile's
// environment (its folders set, provider credentials removed).
os::SpawnRequest profile_run_request(const std::filesystem::path& program, std::vector<std::string> args,
                                     const records::LoginProfile& profile,
                                     const os::Environment& inherited = os::Environment::current());

}  // namespace vellicor::claude
