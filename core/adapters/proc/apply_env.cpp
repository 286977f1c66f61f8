/*
 * Turns a profile's removals and settings into edits of a child's environment, changed in place.
 */
#include "core/adapters/proc/apply_env.h"

namespace vellicor::proc {

using profiles::ProfileEnv;

void apply_env(const ProfileEnv& env, os::Environment& target) {
  for (const auto& name : env.remove) target.remove(name);
  for (const auto& [name, value] : env.set) target.set(name, value);
}

}  // namespace vellicor::proc
