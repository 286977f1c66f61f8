/*
 * Turns inotify events for one folder into an answer to whether a matching name changed. Opening
 * makes a non-blocking descriptor with a single watch; waiting sleeps until it is readable, drains
 * it through read_pending and sleeps again if nothing matched. Discarding runs the same drain with
 * a filter that accepts no name.
 */
#include "core/os/dir_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/os/wait_ready.h"

namespace vellicor::os {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

}  // namespace

std::expected<DirectoryWatch, std::error_code> DirectoryWatch::open(const std::filesystem::path& folder) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return std::unexpected(last_os_error());
  // IN_ONLYDIR makes the call fail for a path that is not a folder; without it a plain file would
  // be watched.
  if (::inotify_add_watch(fd.get(), folder.c_str(), kWatchMask | IN_ONLYDIR) < 0) {
    return std::unexpected(last_os_error());
  }
  return DirectoryWatch(std::move(fd));
}

DirectoryWatch::Seen DirectoryWatch::read_pending(const std::function<bool(std::string_view)>& matches) {
  alignas(inotify_event) char buffer[16 * 1024];
  Seen seen = Seen::nothing;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The queue is empty, which is the normal way out of the loop.
      if (errno == EAGAIN) return seen;
      return Seen::failed;
    }
    if (n == 0) return seen;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // After a match the remaining events are still consumed, without calling the filter, so they
      // cannot wake the next wait.
      if (seen == Seen::match) continue;
      seen = Seen::other;
      if (event->mask & IN_Q_OVERFLOW) {
        seen = Seen::match;
      } else if (event->len > 0 && matches(std::string_view(event->name, ::strnlen(event->name, event->len)))) {
        seen = Seen::match;
      }
    }
  }
}

DirectoryWatch::Wake DirectoryWatch::wait_for_change(const std::function<bool(std::string_view)>& matches,
                                                     const StopSignal& stop) {
  for (;;) {
    switch (wait_ready(fd_.get(), Want::readable, &stop)) {
      case Ready::yes: break;
      case Ready::stopped: return Wake::stopped;
      default: return Wake::failed;
    }
    switch (read_pending(matches)) {
      case Seen::match: return Wake::changed;
      case Seen::failed: return Wake::failed;
      case Seen::other:
      case Seen::nothing: break;
    }
  }
}

bool DirectoryWatch::discard_pending() {
  return read_pending([](std::string_view) { return false; }) != Seen::failed;
}

}  // namespace vellicor::os
