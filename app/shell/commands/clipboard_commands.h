#pragma once
// The clipboard commands: `clipboard_read_text` and `clipboard_write_text`, on the system's
// clipboard or on its primary selection (the argument `selection`: "clipboard" or "primary"). The
// web view refuses the page's own clipboard calls outside a key press or a left click, and gives it
// no way to the primary selection at all.

#include "app/shell/commands/command_dispatcher.h"

namespace vellicor::shell {

void add_clipboard_commands(CommandTable& table);

}  // namespace vellicor::shell
