#pragma once
// Ending every process of a terminal's session, also those that a job-control shell moved into
// process groups of their own and those that ignore SIGHUP.

#include <sys/types.h>

namespace vellicor::os {

// SIGKILL to every process whose session id is `session`. The caller must keep the session leader
// unreaped meanwhile, so that the id cannot name a stranger's session.
void kill_session(pid_t session);

}  // namespace vellicor::os
