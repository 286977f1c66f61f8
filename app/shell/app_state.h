#pragma once
// The application state handed to every command as `s`, and the application handle handed as
// `app`. Built once by setup; read without a lock afterwards.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/app_events.h"
#include "app/shell/output_channel.h"

namespace vellicor::shell {

struct AppState {
  // The start instant, taken before anything else in the process; `ui_ready` reports the time since.
  std::chrono::steady_clock::time_point started;
  // Texts for the agent programs that were not found, in the order looked for.
  std::vector<std::string> warnings;
  // The data folder chosen at setup.
  std::filesystem::path data_dir;
};

// What commands may reach of the application itself: events to the page and output channels.
struct AppHandle {
  std::shared_ptr<AppEvents> events;
  std::shared_ptr<ChannelTransport> channels;
};

}  // namespace vellicor::shell
