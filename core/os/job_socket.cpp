/*
 * Passes one fixed-size message over a socket in either direction, with descriptors as ancillary
 * data. Both functions size their control buffer for kMaxRequestFds descriptors and retry when a
 * signal interrupts the call. Sending leaves the caller's descriptors open; receiving appends new
 * ones to the caller's list.
 */
#include "core/os/job_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vellicor::os::job {

bool send(int socket, const Message& m, std::span<const int> fds) {
  Message copy = m;
  iovec data{&copy, sizeof copy};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestFds)] = {};
  if (fds.size() > static_cast<std::size_t>(kMaxRequestFds)) {
    errno = EINVAL;
    return false;
  }
  if (!fds.empty()) {
    header.msg_control = control;
    // This length includes trailing padding while cmsg_len leaves it out, so the receiver can work
    // out the descriptor count from cmsg_len.
    header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* attached = CMSG_FIRSTHDR(&header);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(attached), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t n;
  // MSG_NOSIGNAL makes a closed peer show up as EPIPE rather than as a SIGPIPE.
  while ((n = ::sendmsg(socket, &header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof copy);
}

ssize_t receive(int socket, Message& m, std::vector<int>& fds) {
  iovec data{&m, sizeof m};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxRequestFds)] = {};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // With a 16-byte header and 4-byte ints, a cmsg_len of 28 gives (28 - 16) / 4 = 3 descriptors.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  return n;
}

}  // namespace vellicor::os::job
