#pragma once
// The profile, session and approval commands that run at once: `add_profile`, `create_session`,
// `resolve`, `open_url`, `send_input`.

#include "app/shell/command_dispatcher.h"

namespace vellicor::shell {

void add_session_commands(CommandTable& table);

}  // namespace vellicor::shell
