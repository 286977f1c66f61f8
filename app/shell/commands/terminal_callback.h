#pragma once
// The callback given to the terminal registry for one terminal opening: output chunks go to the
// terminal's current output channel, and the exit is announced to the page as "term_exit" before
// the supervisor is told.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/commands/app_state.h"
#include "app/shell/delivery/terminal_channels.h"
#include "core/terminal/types.h"

namespace vellicor::supervisor {
class Supervisor;
}

namespace vellicor::shell {

// {"code":<code or null>,"id":"<id>","type":"term_exit"}.
std::string term_exit_payload(const std::string& id, std::optional<int> code);

// `opening` is the number that `TerminalChannels::insert` gave this opening. The supervisor is held
// weakly (it owns the registry that owns the callback); once it is gone only the event is emitted.
// The supervisor's end-of-terminal work runs as a task on `app.executor`.
terminal::TerminalCallback make_terminal_callback(const AppHandle& app, std::shared_ptr<TerminalChannels> channels,
                                                  std::weak_ptr<supervisor::Supervisor> supervisor,
                                                  std::uint64_t opening);

}  // namespace vellicor::shell
