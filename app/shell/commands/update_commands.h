#pragma once
// `update_check` and `update_install`: the self-update as two commands. Between them the found
// release waits in `Pending`, so that install uses exactly what the check reported.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/shell/commands/command_dispatcher.h"
#include "core/update/updater.h"

namespace vellicor::shell {

// The update slot: at most one found release, under a mutex held only for a take, store or clear.
struct Pending {
  std::mutex mutex;
  std::optional<update::Release> update;
};

struct UpdateSettings {
  // Endpoint and key are empty in a build without update settings: `update_check` then answers
  // {"state":"not_set_up"}.
  update::UpdaterConfig config;
  // Ends this process once the new program has started.
  std::function<void()> end_process;
};

// The settings this build was configured with (see app/shell/CMakeLists.txt).
UpdateSettings compiled_update_settings();

void add_update_commands(CommandTable& table, UpdateSettings settings,
                         std::shared_ptr<Pending> pending = std::make_shared<Pending>());

}  // namespace vellicor::shell
