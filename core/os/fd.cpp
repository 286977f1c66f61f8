/*
 * Wraps the system calls that make or adjust descriptors, returning the OS error on failure and an
 * owning UniqueFd for each new descriptor.
 */
#include "core/os/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vellicor::os {

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<UniqueFd, std::error_code> open_dev_null() {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  return UniqueFd(fd);
}

std::expected<void, std::error_code> set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(last_os_error());
  // Only O_NONBLOCK changes; the other status flags are written back as read. Duplicates of the
  // descriptor share these flags.
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return std::unexpected(last_os_error());
  return {};
}

std::expected<UniqueFd, std::error_code> duplicate(int fd) {
  // Sets close-on-exec in the same step, leaving no gap in which a fork and exec could leak the
  // copy.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_os_error());
  return UniqueFd(copy);
}

}  // namespace vellicor::os
