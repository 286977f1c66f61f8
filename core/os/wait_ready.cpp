#include "core/os/wait_ready.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vellicor::os {

Ready wait_ready(int fd, Want want, const StopSignal* stop, Deadline deadline) {
  const short events = want == Want::readable ? POLLIN : POLLOUT;
  for (;;) {
    if (stop != nullptr && stop->stopped()) return Ready::stopped;
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Ready::timed_out;
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    pollfd fds[2] = {{fd, events, 0}, {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::failed;
    }
    if (fds[1].revents != 0) return Ready::stopped;
    const short got = fds[0].revents;
    if (got & POLLNVAL) return Ready::failed;
    if (got & events) return Ready::yes;
    if (got & (POLLHUP | POLLERR)) return want == Want::readable ? Ready::yes : Ready::hung_up;
    // Nothing for us (a timeout, or the stop signal without a descriptor): look again.
  }
}

}  // namespace vellicor::os
