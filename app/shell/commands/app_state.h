#pragma once
// The application state handed to every command as `state`, and the application handle handed as
// `app`. Built once by setup; only the terminal channel map changes afterwards, under its own lock.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/delivery/terminal_channels.h"
#include "app/shell/wire/app_events.h"
#include "app/shell/wire/clipboard.h"
#include "app/shell/wire/output_channel.h"
#include "core/async/runtime.h"

namespace vellicor::supervisor {
class Supervisor;
}

namespace vellicor::shell {

struct AppState {
  std::shared_ptr<supervisor::Supervisor> supervisor;
  // Texts for the agent programs that were not found, in the order looked for (claude, codex).
  std::vector<std::string> warnings;
  // The start instant, taken before anything else in the process; `ui_ready` reports the time since.
  std::chrono::steady_clock::time_point started;
  // Terminal id to the output channel that currently receives its bytes.
  std::shared_ptr<TerminalChannels> terminal_channels = std::make_shared<TerminalChannels>();
};

// What commands may reach of the application itself: events to the page, output channels, the
// runtime that runs the application's tasks, and the system's clipboard (none without a desktop).
struct AppHandle {
  std::shared_ptr<AppEvents> events;
  std::shared_ptr<ChannelTransport> channels;
  async::Executor executor;
  std::shared_ptr<Clipboard> clipboard;
};

}  // namespace vellicor::shell
