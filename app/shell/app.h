#pragma once
// The application: the composition root of the running system behind the window. `App::setup`
// chooses the data folder and claims it for this program alone, finds the agent programs, builds the supervisor with
// its event channel, starts the event bridge, the brain watcher and (on request) the automatic start, and builds the
// command table. Every message of the page then takes one road: `on_page_message`.
//
// The desktop host owns the App, gives it its services and calls it on the main thread only.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/bridge/host_services.h"
#include "app/shell/commands/app_state.h"
#include "app/shell/commands/command_dispatcher.h"
#include "app/shell/commands/update_commands.h"
#include "app/shell/setup/data_folder.h"
#include "app/shell/setup/data_folder_claim.h"
#include "app/shell/setup/setup.h"
#include "app/shell/setup/start_failure.h"
#include "core/async/runtime.h"

namespace vellicor::shell {

class BrainWatcher;

struct AppOptions {
  // The start instant, read first thing in the process.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  // The command line, the program path first.
  std::vector<std::string> args;
  EnvLookup env = process_env;
  // Where the agent programs are; defaults to the program search.
  ProgramFinder find_program;
  // Where companion programs are; defaults to the folder of the running program.
  SiblingPath sibling;
  // Test programs add commands of their own.
  std::function<void(CommandTable&)> add_commands;
  // The updater's settings; the compiled ones unless a test program gives its own.
  std::optional<UpdateSettings> update_settings;
  // How long setup waits for another program to let go of the data folder before it gives up.
  std::chrono::milliseconds data_dir_wait = std::chrono::seconds(3);
};

class App {
 public:
  // The error is what failed, with the step the user can take where there is a clear one.
  static std::expected<std::unique_ptr<App>, StartFailure> setup(AppOptions options, std::shared_ptr<HostServices> host,
                                                                 const async::Executor& executor);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // One message of the page, `origin` being the address the page shows. Answered here or, for
  // asynchronous commands and the picker, later from elsewhere.
  void on_page_message(std::string_view origin, std::string_view text, std::unique_ptr<Responder> responder);

  // One command call; false when no command has the name (the call is left to the caller).
  bool dispatch(Call& call);

  const std::shared_ptr<AppState>& state() const { return state_; }

  // The window is gone: closes every terminal and stops the running sessions; returns when the
  // last stop has returned (blocks the calling thread, which must not be a runtime worker).
  void shutdown();

 private:
  App() = default;

  // The data folder's lock, let go last.
  UniqueFd data_dir_lock_;
  async::Executor executor_;
  std::shared_ptr<HostServices> host_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<BrainWatcher> watcher_;
};

// Every command of the program.
void add_app_commands(CommandTable& table, UpdateSettings update = compiled_update_settings());

}  // namespace vellicor::shell
