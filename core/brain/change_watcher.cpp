#include "core/brain/change_watcher.h"

#include "core/brain/brain.h"
#include "core/os/dir_watch.h"
#include "core/os/wait_ready.h"

namespace vellicor::brain {

bool is_brain_file(std::string_view name) { return name.starts_with("brain.sqlite"); }

DataVersionReader data_version_reader(std::shared_ptr<Brain> brain) {
  return [brain = std::move(brain)]() -> std::optional<std::int64_t> {
    auto version = brain->data_version();
    if (!version) return std::nullopt;
    return *version;
  };
}

void watch_for_changes(const std::filesystem::path& data_dir, const DataVersionReader& read_version,
                       const std::function<void()>& changed, const os::StopSignal& stop,
                       std::chrono::milliseconds settle) {
  auto watch = os::DirectoryWatch::open(data_dir);
  if (!watch) return;
  std::int64_t last_version = read_version().value_or(0);
  for (;;) {
    if (watch->wait_for_change(is_brain_file, stop) != os::DirectoryWatch::Wake::changed) return;
    // Let the burst settle, then forget what it raised meanwhile: one check covers all of it.
    if (os::wait_ready(-1, os::Want::readable, &stop, os::deadline_in(settle)) == os::Ready::stopped) return;
    if (!watch->discard_pending()) return;
    const auto version = read_version();
    if (!version || *version == last_version) continue;
    changed();
    last_version = *version;
  }
}

ChangeWatcher::ChangeWatcher(std::filesystem::path data_dir, DataVersionReader read_version,
                             std::function<void()> changed, std::chrono::milliseconds settle) {
  // Without a stop descriptor the thread could never be stopped; it is not started then, as with a
  // folder that cannot be watched.
  if (stop_.fd() < 0) return;
  thread_ = std::thread([this, dir = std::move(data_dir), read = std::move(read_version), changed = std::move(changed),
                         settle] { watch_for_changes(dir, read, changed, stop_, settle); });
}

ChangeWatcher::~ChangeWatcher() {
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vellicor::brain
