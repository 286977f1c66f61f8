#pragma once
// The project and task commands: `add_project`, `create_project`, `add_task`, `set_reviewer` at
// once; `delete_project` as a task.

#include "app/shell/commands/command_dispatcher.h"

namespace vellicor::shell {

void add_project_commands(CommandTable& table);

}  // namespace vellicor::shell
