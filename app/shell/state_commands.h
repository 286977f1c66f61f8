#pragma once
// The state and query commands: `snapshot` and `ui_ready`.

#include "app/shell/command_dispatcher.h"

namespace vellicor::shell {

// The snapshot record, its six members in declared order. Until the session core is in place it
// carries the warnings and otherwise empty lists.
OrderedJson snapshot_record(const AppState& s);

void add_state_commands(CommandTable& table);

}  // namespace vellicor::shell
