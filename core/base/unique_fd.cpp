/*
 * Closes descriptors, writes whole buffers and reports failures as error codes in the system
 * category.
 */
#include "core/base/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace vellicor {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<void, std::error_code> UniqueFd::close() {
  if (fd_ < 0) return {};
  // `fd_` becomes -1 before the call, so the destructor cannot close the same number again, even
  // after a failure. EINTR counts as closed.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return std::unexpected(last_os_error());
  return {};
}

std::error_code last_os_error() { return errno_code(errno); }

std::error_code errno_code(int e) { return {e, std::system_category()}; }

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace vellicor
