#pragma once
// The sign-in profile commands: `add_profile` at once; `check_profile`, `sign_in` and `sign_out` as
// tasks.

#include "app/shell/commands/command_dispatcher.h"

namespace vellicor::shell {

void add_profile_commands(CommandTable& table);

}  // namespace vellicor::shell
