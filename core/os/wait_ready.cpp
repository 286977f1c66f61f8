/*
 * Turns poll into waits that end with one Ready value. Both functions loop: check the stop flag,
 * work out the time left, poll, then judge the results, with the stop signal ahead of the
 * descriptors. A signal or an empty result starts another round with a freshly computed timeout.
 */
#include "core/os/wait_ready.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vellicor::os {

namespace {

// Milliseconds for poll until `deadline` (-1: none); nullopt once it has passed.
std::optional<int> poll_timeout(Deadline deadline) {
  if (!deadline) return -1;
  // Rounded up: 0.3 ms left gives 1, where rounding down would give 0 and report the deadline as
  // passed too early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return std::nullopt;
  // The cap (about 12 days) keeps the cast within int; a later deadline just takes another round
  // of the caller's loop.
  return static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

}  // namespace

Ready wait_any_readable(std::span<const int> fds, std::vector<bool>& ready, const StopSignal* stop, Deadline deadline) {
  std::vector<pollfd> polled;
  polled.reserve(fds.size() + 1);
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  // The stop entry is last even without a descriptor: poll skips a negative fd and leaves its
  // revents 0.
  polled.push_back({stop != nullptr ? stop->fd() : -1, POLLIN, 0});
  for (;;) {
    if (stop != nullptr && stop->stopped()) return Ready::stopped;
    const auto timeout_ms = poll_timeout(deadline);
    if (!timeout_ms) return Ready::timed_out;
    const int n = ::poll(polled.data(), polled.size(), *timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::failed;
    }
    if (polled.back().revents != 0) return Ready::stopped;
    ready.assign(fds.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (polled[i].revents & POLLNVAL) return Ready::failed;
      ready[i] = (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      any = any || ready[i];
    }
    if (any) return Ready::yes;
  }
}

Ready wait_ready(int fd, Want want, const StopSignal* stop, Deadline deadline) {
  const short events = want == Want::readable ? POLLIN : POLLOUT;
  for (;;) {
    if (stop != nullptr && stop->stopped()) return Ready::stopped;
    const auto timeout_ms = poll_timeout(deadline);
    if (!timeout_ms) return Ready::timed_out;
    pollfd fds[2] = {{fd, events, 0}, {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, *timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::failed;
    }
    if (fds[1].revents != 0) return Ready::stopped;
    const short got = fds[0].revents;
    if (got & POLLNVAL) return Ready::failed;
    if (got & events) return Ready::yes;
    // A read after a hang-up returns at once with the end or the error; a write has nobody left to
    // take it.
    if (got & (POLLHUP | POLLERR)) return want == Want::readable ? Ready::yes : Ready::hung_up;
    // Nothing for us (a timeout, or the stop signal without a descriptor): look again.
  }
}

}  // namespace vellicor::os
