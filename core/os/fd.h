#pragma once
// Owned file descriptors. Every descriptor this program opens is close-on-exec; children get only
// the descriptors that are handed to them on purpose (see spawner.h).

#include <expected>
#include <system_error>
#include <utility>

namespace vellicor::os {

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
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A pipe whose both ends are close-on-exec (and blocking).
std::expected<Pipe, std::error_code> make_pipe();

// /dev/null opened for reading and writing, close-on-exec.
std::expected<UniqueFd, std::error_code> open_dev_null();

// Sets or clears O_NONBLOCK on one descriptor.
std::expected<void, std::error_code> set_nonblocking(int fd, bool on = true);

// A close-on-exec duplicate.
std::expected<UniqueFd, std::error_code> duplicate(int fd);

// errno as an error code.
std::error_code last_os_error();

}  // namespace vellicor::os
