#pragma once

#include "core/os/environment.h"
#include "core/profiles/profile_env.h"

namespace vellicor::proc {

// Applies a profile's environment to a child's environment before it starts: every name of
// `remove` (in list order, exact spelling) is removed, then every pair of `set` is set in ascending
// order of name, so a removal never undoes a variable that `set` gives.
void apply_env(const profiles::ProfileEnv& env, os::Environment& target);

}  // namespace vellicor::proc
