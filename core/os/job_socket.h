#pragma once
// One message on a job's socket (job_protocol.h) with the descriptors that ride along, for both
// the spawner and the guardian. Plain descriptors, so the guardian needs nothing more of ours.

#include <sys/types.h>

#include <span>
#include <vector>

#include "core/os/job_protocol.h"

namespace vellicor::os::job {

// Sends `m` with `fds` attached (SCM_RIGHTS, at most kMaxRequestFds). False when it was not sent
// whole (errno tells why).
bool send(int socket, const Message& m, std::span<const int> fds = {});

// Receives one message into `m`; the descriptors attached to it (close-on-exec, now ours to close)
// are added to `fds`. Returns the message's size, 0 at the end of the stream, or -1 with errno.
ssize_t receive(int socket, Message& m, std::vector<int>& fds);

}  // namespace vellicor::os::job
