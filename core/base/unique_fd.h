#pragma once
// The one owner of a file descriptor, and the helpers every descriptor user needs: writing all of a
// buffer and turning errno into an error code. Every descriptor this program opens is
// close-on-exec.

#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace vellicor {

// Closes its descriptor when destroyed. -1 means "none".
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes `fd`. A failed close is not reported: on Linux
  // the descriptor is gone either way and nothing can be retried.
  void reset(int fd = -1);
  // Closes the descriptor and reports how that went: for a written file, a failed close can be the
  // first sign that the data did not reach it.
  std::expected<void, std::error_code> close();

 private:
  int fd_ = -1;
};

// errno as an error code.
std::error_code last_os_error();
// An errno value as an error code.
std::error_code errno_code(int e);

// Writes every byte to a blocking descriptor, going on after interruptions and short writes.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

}  // namespace vellicor
