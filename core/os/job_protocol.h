#pragma once
// What a job's guardian (job_guardian_main.cpp) and this program say to each other.
//
// The guardian is started ahead of need, before its job is known, as
//   vellicor-job wait
// with its end of the job's socket as descriptor 3, /dev/null as 0 to 2 and an empty environment.
// The spawner keeps one such spare ready, so starting a job costs one fork of the small guardian
// rather than a fork of this program and an exec of the guardian first.
//
// To start the job it gets one `request`: its descriptors ride along as SCM_RIGHTS (first the
// request's text (job_request.h) as a memfd, then the pty, or the three standard descriptors). The
// guardian answers with
// one message when the job's first process has started or failed to start, and one more when that
// process has ended. Nothing else is read: the end of the stream from this program (a shutdown of
// our sending side, our close, or our death) tells it to end every process of the job, or, while
// it still waits for its request, to exit.

#include <cstdint>

namespace vellicor::os::job {

// One datagram of the job's SOCK_SEQPACKET socket.
struct Message {
  enum Kind : std::int32_t {
    started = 1,  // value: the process id of the job's first process, with its pidfd attached
    failed = 2,   // value: the `SpawnStage` (job_request.h); error: the errno
    exited = 3,   // value: the waitpid status of the job's first process
    request = 4,  // to the guardian: start the job (descriptors attached, see above)
  };
  std::int32_t kind = 0;
  std::int32_t value = 0;
  std::int32_t error = 0;
};

// The descriptor number the guardian finds its end of the socket at.
inline constexpr int kSocketFd = 3;

// The most descriptors a request carries: the memfd and three standard descriptors.
inline constexpr int kMaxRequestFds = 4;

// The guardian's program name, looked for beside the running executable.
inline constexpr const char* kGuardianName = "vellicor-job";

}  // namespace vellicor::os::job
