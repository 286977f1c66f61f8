#pragma once
// The commands that run as tasks on the runtime: the profile checks and sign-in, starting,
// stopping and deleting sessions, deleting projects. (`term_open_agent` is with the terminal
// commands.)

#include "app/shell/command_dispatcher.h"

namespace vellicor::shell {

void add_async_commands(CommandTable& table);

}  // namespace vellicor::shell
