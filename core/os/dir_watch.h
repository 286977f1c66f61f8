#pragma once
// Watching one folder (not its sub-folders) for changes of the files in it: creations, removals,
// renames, writes and attribute changes. Reads and opens are left out, so reading a watched file
// never wakes the watcher.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "core/base/unique_fd.h"
#include "core/os/stop_signal.h"

namespace vellicor::os {

class DirectoryWatch {
 public:
  // Fails when the folder cannot be watched (missing, not a folder, no watches left).
  static std::expected<DirectoryWatch, std::error_code> open(const std::filesystem::path& folder);

  enum class Wake { changed, stopped, failed };

  // Waits without a time limit until a file whose name `matches` changed, or `stop` is set. A lost
  // notification (the kernel's queue overflowed) counts as a change, since it may have been one.
  Wake wait_for_change(const std::function<bool(std::string_view)>& matches, const StopSignal& stop);

  // Drops the notifications that are waiting now. False when the watch broke.
  bool discard_pending();

 private:
  explicit DirectoryWatch(UniqueFd fd) : fd_(std::move(fd)) {}
  enum class Seen { match, other, nothing, failed };
  Seen read_pending(const std::function<bool(std::string_view)>& matches);

  UniqueFd fd_;
};

}  // namespace vellicor::os
