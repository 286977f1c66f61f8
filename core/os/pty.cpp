/*
 * Opens a pseudo-terminal pair step by step and sets its window size, which can also be changed
 * later through the master. Each step needs the one before it, and an early return closes whatever
 * was opened, because the descriptors already sit in `pair`.
 */
#include "core/os/pty.h"
#include "core/base/try.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace vellicor::os {

std::expected<PtyPair, std::error_code> open_pty(std::uint16_t cols, std::uint16_t rows) {
  PtyPair pair;
  pair.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master) return std::unexpected(last_os_error());
  // The slave cannot be opened until it has been unlocked, so both calls come before the open
  // below.
  if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) {
    return std::unexpected(last_os_error());
  }
  std::array<char, 128> name{};
  // The error number is taken from the return value here, not from errno.
  if (const int rc = ::ptsname_r(pair.master.get(), name.data(), name.size()); rc != 0) {
    return std::unexpected(std::error_code(rc, std::system_category()));
  }
  pair.slave = UniqueFd(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave) return std::unexpected(last_os_error());

  termios attrs{};
  if (::tcgetattr(pair.slave.get(), &attrs) != 0) return std::unexpected(last_os_error());
  attrs.c_iflag |= IUTF8;
  if (::tcsetattr(pair.slave.get(), TCSANOW, &attrs) != 0) return std::unexpected(last_os_error());

  VELLICOR_TRY(set_pty_size(pair.master.get(), cols, rows));
  return pair;
}

std::expected<void, std::error_code> set_pty_size(int master_fd, std::uint16_t cols, std::uint16_t rows) {
  winsize size{};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::ioctl(master_fd, TIOCSWINSZ, &size) != 0) return std::unexpected(last_os_error());
  return {};
}

}  // namespace vellicor::os
