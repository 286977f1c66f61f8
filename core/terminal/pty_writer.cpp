/*
 * Writes until the master is full, then sleeps in poll until there is room or the terminal closes.
 */
#include "core/terminal/pty_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vellicor {

std::expected<void, std::error_code> PtyWriter::write_all(std::string_view bytes) {
  // Held through the waits too, so the bytes of two calls never mix.
  std::lock_guard lock(m_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return std::unexpected(os::last_os_error());
    pollfd fds[2] = {{master_.get(), POLLOUT, 0}, {closed_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return std::unexpected(os::last_os_error());
    // Hang-up sets POLLHUP unasked, so any bit counts.
    if (fds[1].revents != 0) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
  }
  return {};
}

}  // namespace vellicor
