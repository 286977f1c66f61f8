#include "app/shell/brain_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/base/json.h"

namespace vellicor::shell {

namespace {

// Creations, removals, renames, writes and attribute changes: what a commit, a checkpoint or a
// replaced file does. Reads and opens are left out, so our own version reads never wake us.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

constexpr std::string_view kBrainPrefix = "brain.sqlite";

enum class ReadOutcome { brain_changed, other_changes, nothing, failed };

// Reads every notification that is waiting without blocking. Reports whether one of them names a
// file of the brain database (an overflowed queue may have lost one, so it counts too).
ReadOutcome read_notifications(int inotify_fd) {
  alignas(inotify_event) char buffer[16 * 1024];
  ReadOutcome outcome = ReadOutcome::nothing;
  for (;;) {
    const ssize_t n = read(inotify_fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return outcome;
      return ReadOutcome::failed;
    }
    if (n == 0) return outcome;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (outcome == ReadOutcome::brain_changed) continue;
      outcome = ReadOutcome::other_changes;
      if (event->mask & IN_Q_OVERFLOW) {
        outcome = ReadOutcome::brain_changed;
      } else if (event->len > 0) {
        const std::string_view name(event->name, strnlen(event->name, event->len));
        if (name.starts_with(kBrainPrefix)) outcome = ReadOutcome::brain_changed;
      }
    }
  }
}

// Waits until `fd` is readable or `timeout` has passed (a negative timeout waits for ever).
// True when readable.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int ms = -1;
    if (timeout.count() >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, ms);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

enum class Wake { brain, stop, broken };

// Blocks until a brain file changes or a stop is asked for.
Wake wait_for_brain_change(int inotify_fd, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Wake::broken;
    }
    if (fds[1].revents != 0) return Wake::stop;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return Wake::broken;
    if (fds[0].revents & POLLIN) {
      const auto outcome = read_notifications(inotify_fd);
      if (outcome == ReadOutcome::failed) return Wake::broken;
      if (outcome == ReadOutcome::brain_changed) return Wake::brain;
    }
  }
}

std::string brain_changed_payload() { return dump_compact(Json{{"project_id", "*"}, {"type", "brain_changed"}}); }

}  // namespace

DataVersionReader brain_data_version(std::shared_ptr<brain::Brain> brain) {
  return [brain = std::move(brain)]() -> std::optional<std::int64_t> {
    auto version = brain->data_version();
    if (!version) return std::nullopt;
    return *version;
  };
}

void watch_brain(AppEvents& events, const std::filesystem::path& data_dir, const DataVersionReader& read_version,
                 int stop_fd, std::chrono::milliseconds settle) {
  const os::UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return;
  if (inotify_add_watch(inotify.get(), data_dir.c_str(), kWatchMask | IN_ONLYDIR) < 0) return;

  std::int64_t last_version = read_version().value_or(0);
  for (;;) {
    if (wait_for_brain_change(inotify.get(), stop_fd) != Wake::brain) return;
    // Let the burst settle, then forget what it raised meanwhile: one check covers all of it.
    if (wait_readable(stop_fd, settle)) return;
    if (read_notifications(inotify.get()) == ReadOutcome::failed) return;

    const auto version = read_version();
    if (!version || *version == last_version) continue;
    events.emit("vellicor", brain_changed_payload());
    last_version = *version;
  }
}

BrainWatcher::BrainWatcher(AppEvents& events, std::filesystem::path data_dir, DataVersionReader read_version,
                           std::chrono::milliseconds settle)
    : stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without a stop descriptor the thread could never be stopped; it is not started then, as with a
  // folder that cannot be watched.
  if (!stop_fd_) return;
  thread_ = std::thread([&events, dir = std::move(data_dir), read = std::move(read_version), stop = stop_fd_.get(),
                         settle] { watch_brain(events, dir, read, stop, settle); });
}

BrainWatcher::~BrainWatcher() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(stop_fd_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace vellicor::shell
