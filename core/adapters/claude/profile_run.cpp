/*
 * Assembles the spawn request for a one-off run of the program under a profile, without starting
 * it.
 */
#include "core/adapters/claude/profile_run.h"

#include "core/adapters/proc/apply_env.h"
#include "core/profiles/profile_env.h"

namespace vellicor::claude {

using proc::apply_env;
using profiles::profile_env;
using records::LoginProfile;

os::SpawnRequest profile_run_request(const std::filesystem::path& program, std::vector<std::string> args,
                                     const LoginProfile& profile, const os::Environment& inherited) {
  os::SpawnRequest request;
  request.program = program.native();
  request.args = std::move(args);
  request.env = inherited;
  // The profile's changes go on top of the inherited copy, so they win over variables of the same
  // name.
  apply_env(profile_env(profile, program, inherited), request.env);
  return request;
}

}  // namespace vellicor::claude
