/*
 * Reads and writes one non-blocking socket, using poll-style waits to apply time limits. Reads
 * first hand out the bytes received before the handover, then go to the socket. Each operation
 * tries the system call first and waits only when it would block. close_gracefully comes last,
 * since it gives up the descriptor.
 */
#include "core/hooks/socket_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/os/fd.h"
#include "core/os/wait_ready.h"

namespace vellicor::hooks {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SocketStream::SocketStream(UniqueFd fd, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout,
                           std::string already_read)
    : fd_(std::move(fd)),
      already_read_(std::move(already_read)),
      read_deadline_(Clock::now() + read_timeout),
      write_timeout_(write_timeout) {
  os::set_nonblocking(fd_.get());  // a socket that stays blocking still works, only without deadlines
}

std::expected<std::size_t, StreamError> SocketStream::read_some(std::span<char> out) {
  if (!already_read_.empty() && !out.empty()) {
    // A small buffer takes part of the stored bytes: with 10 stored and room for 4, this returns 4
    // and keeps 6 for the next call.
    const std::size_t n = std::min(out.size(), already_read_.size());
    std::memcpy(out.data(), already_read_.data(), n);
    already_read_.erase(0, n);
    return n;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), out.data(), out.size(), 0);
    // Zero means the client has finished sending, and is passed on as a successful read of no
    // bytes.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(StreamError::failed);
    // Uses the deadline fixed in the constructor, so waits in later calls do not extend it.
    const os::Ready ready = os::wait_ready(fd_.get(), os::Want::readable, nullptr, read_deadline_);
    if (ready == os::Ready::timed_out) return std::unexpected(StreamError::timed_out);
    if (ready != os::Ready::yes) return std::unexpected(StreamError::failed);
  }
}

bool SocketStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it, SIGPIPE
    // could end the process.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      // A send may accept only part of the data, so the loop goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (os::wait_ready(fd_.get(), os::Want::writable, nullptr, os::deadline_in(write_timeout_)) != os::Ready::yes) {
      return false;
    }
  }
  return true;
}

void SocketStream::close_gracefully(std::chrono::milliseconds linger) {
  // Makes a second call harmless, as the first one resets the descriptor.
  if (!fd_) return;
  ::shutdown(fd_.get(), SHUT_WR);
  const auto deadline = Clock::now() + linger;
  std::array<char, 16 * 1024> sink;
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), sink.data(), sink.size(), 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (os::wait_ready(fd_.get(), os::Want::readable, nullptr, deadline) != os::Ready::yes) break;
  }
  fd_.reset();
}

}  // namespace vellicor::hooks
