#pragma once
// What a job's guardian (job_guardian_main.cpp) and this program say to each other.
//
// The guardian is started with the job's socket as descriptor 3 and the command line
//   vellicor-job pty|pipes <path of the program> <argv[0]> <argv[1]> ...
// It sends one message when the job's first process has started or failed to start, and one more
// when that process has ended. It reads nothing: the end of the stream from this program (a
// shutdown of our sending side, our close, or our death) tells it to end every process of the job.

#include <cstdint>

namespace vellicor::os::job {

// One datagram of the job's SOCK_SEQPACKET socket.
struct Message {
  enum Kind : std::int32_t {
    started = 1,  // value: the process id of the job's first process, with its pidfd attached
    failed = 2,   // value: the SpawnError stage; error: the errno
    exited = 3,   // value: the waitpid status of the job's first process
  };
  std::int32_t kind = 0;
  std::int32_t value = 0;
  std::int32_t error = 0;
};

// The descriptor number the guardian finds its end of the socket at.
inline constexpr int kSocketFd = 3;

// The guardian's program name, looked for beside the running executable.
inline constexpr const char* kGuardianName = "vellicor-job";

}  // namespace vellicor::os::job
