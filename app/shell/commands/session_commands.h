#pragma once
// The session commands: `create_session`, `send_input` and `resolve` (an approval of a session's run)
// at once; `launch`, `stop`, `restart` and `delete_session` as tasks. (`term_open_agent` is with the
// terminal commands.)

#include "app/shell/commands/command_dispatcher.h"

namespace vellicor::shell {

void add_session_commands(CommandTable& table);

}  // namespace vellicor::shell
