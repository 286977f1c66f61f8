#pragma once
// Notices when another process (an agent's brain MCP server) commits to the brain behind this
// program's back.
//
// One thread sleeps on change notifications of the data folder (not recursive). A change of a file
// of the brain database (`is_brain_file`) wakes it; it then waits the settle time (120 ms), drops
// the notifications that arrived meanwhile and reads the database's data version. When that differs
// from the last one read it calls `changed`. A burst of commits thus gives one call, and nothing
// runs while the brain is idle.
//
// The data version moves only for other connections' commits, so this program's own writes wake
// the watcher but call nothing; their callers announce those changes themselves.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "core/os/stop_signal.h"

namespace vellicor::brain {

class Brain;

// True for the files of the brain database: names beginning with "brain.sqlite", byte for byte (so
// letter case matters): the database, its -wal, -shm and -journal files.
bool is_brain_file(std::string_view name);

// Reads the brain's data version; nullopt when it cannot be read right now (for example while an
// agent holds a lock beyond the busy timeout). Must read through the connection that this
// program's own brain writes use, so that those writes do not count as changes.
using DataVersionReader = std::function<std::optional<std::int64_t>()>;

// A reader over the program's shared brain; it keeps the brain alive.
DataVersionReader data_version_reader(std::shared_ptr<Brain> brain);

inline constexpr std::chrono::milliseconds kSettleTime{120};

// The body of the watcher thread. Returns at once, quietly, when the folder cannot be watched;
// otherwise once `stop` is set.
void watch_for_changes(const std::filesystem::path& data_dir, const DataVersionReader& read_version,
                       const std::function<void()>& changed, const os::StopSignal& stop,
                       std::chrono::milliseconds settle = kSettleTime);

// Runs `watch_for_changes` on a thread of its own for as long as it exists.
class ChangeWatcher {
 public:
  ChangeWatcher(std::filesystem::path data_dir, DataVersionReader read_version, std::function<void()> changed,
                std::chrono::milliseconds settle = kSettleTime);
  // Stops the thread and waits for it.
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

 private:
  os::StopSignal stop_;
  std::thread thread_;
};

}  // namespace vellicor::brain
