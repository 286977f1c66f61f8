#include "core/hooks/socket_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vellicor::hooks {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll().
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Waits for `events` on `fd` until `deadline`: 1 ready, 0 timed out, -1 failed.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, remaining_ms(deadline));
    if (r > 0) return 1;
    if (r == 0) {
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

}  // namespace

SocketStream::SocketStream(int fd, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout)
    : fd_(fd), read_deadline_(Clock::now() + read_timeout), write_timeout_(write_timeout) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

SocketStream::~SocketStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, StreamError> SocketStream::read_some(std::span<char> out) {
  for (;;) {
    const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(StreamError::failed);
    const int ready = wait_for(fd_, POLLIN, read_deadline_);
    if (ready == 0) return std::unexpected(StreamError::timed_out);
    if (ready < 0) return std::unexpected(StreamError::failed);
  }
}

bool SocketStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (wait_for(fd_, POLLOUT, Clock::now() + write_timeout_) != 1) return false;
  }
  return true;
}

void SocketStream::close_gracefully(std::chrono::milliseconds linger) {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_WR);
  const auto deadline = Clock::now() + linger;
  std::array<char, 16 * 1024> sink;
  for (;;) {
    const ssize_t n = ::recv(fd_, sink.data(), sink.size(), 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (wait_for(fd_, POLLIN, deadline) != 1) break;
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vellicor::hooks
