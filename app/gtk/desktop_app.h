#pragma once
// The program's start-up: the async runtime, the compiled configuration, the window "main" with
// its page, setup and the command layer, then the window's event loop until the window is gone.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/gtk/page_restarts.h"
#include "app/shell/assets.h"
#include "app/shell/commands/command_dispatcher.h"
#include "app/shell/commands/update_commands.h"

namespace vellicor::gtk {

// Test programs extend the host: further commands, scripts run in the page after each load, update
// settings of their own instead of the compiled ones, and their own limit on the page's restarts.
struct HostOptions {
  std::function<void(shell::CommandTable&)> add_commands;
  std::vector<std::string> extra_scripts;
  std::optional<shell::UpdateSettings> update_settings;
  PageRestartLimit page_restarts;
};

// Runs the program with the page `assets`; returns the process's exit status. `started` is the
// start instant, read first.
int app_main(std::chrono::steady_clock::time_point started, int argc, char** argv, const shell::AssetTable& assets,
             const HostOptions& options = {});

}  // namespace vellicor::gtk
