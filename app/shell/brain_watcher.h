#pragma once
// The brain watcher: tells the page to reload the brain when another process (an agent's brain MCP
// server) commits to brain.sqlite behind this program's back.
//
// One thread sleeps on inotify events of the data folder (not recursive). A change of a file whose
// name begins with "brain.sqlite" (byte for byte, so case matters) wakes it; it then waits the
// settle time (120 ms), drops the notifications that arrived meanwhile and reads the database's data
// version. When that differs from the last one read it emits the event "vellicor" with
// {"project_id":"*","type":"brain_changed"}. A burst of commits thus gives at most one event, and
// nothing runs while the brain is idle.
//
// The data version moves only for other connections' commits, so this program's own writes wake
// the watcher but emit nothing; their callers announce those changes themselves.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/shell/app_events.h"
#include "core/brain/brain.h"
#include "core/os/fd.h"

namespace vellicor::shell {

// Reads the brain's data version; nullopt when it cannot be read right now (for example while an
// agent holds a lock beyond the busy timeout). Must read through the connection that this
// program's own brain writes use, so that those writes do not count as changes.
using DataVersionReader = std::function<std::optional<std::int64_t>()>;

// A reader over the program's shared brain; it keeps the brain alive.
DataVersionReader brain_data_version(std::shared_ptr<brain::Brain> brain);

inline constexpr std::chrono::milliseconds kBrainSettleTime{120};

// The body of the watcher thread. Returns at once, quietly, when the folder cannot be watched;
// otherwise when `stop_fd` becomes readable.
void watch_brain(AppEvents& events, const std::filesystem::path& data_dir, const DataVersionReader& read_version,
                 int stop_fd, std::chrono::milliseconds settle = kBrainSettleTime);

// Runs `watch_brain` on a thread of its own for as long as it exists.
class BrainWatcher {
 public:
  // `events` must outlive the watcher.
  BrainWatcher(AppEvents& events, std::filesystem::path data_dir, DataVersionReader read_version,
               std::chrono::milliseconds settle = kBrainSettleTime);
  // Stops the thread and waits for it.
  ~BrainWatcher();

  BrainWatcher(const BrainWatcher&) = delete;
  BrainWatcher& operator=(const BrainWatcher&) = delete;

 private:
  os::UniqueFd stop_fd_;
  std::thread thread_;
};

}  // namespace vellicor::shell
