#pragma once
// pidfd system calls. (The C library's own header of this version lacks C linkage for C++.)

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace vellicor::os {

// A close-on-exec descriptor that refers to process `pid`, or -1 with errno.
inline int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

inline int pidfd_send_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace vellicor::os
