#include "core/os/session_kill.h"

#include <signal.h>
#include <unistd.h>

#include "core/os/proc_table.h"

namespace vellicor::os {

void kill_session(pid_t session) {
  if (session <= 1 || session == ::getsid(0)) return;
  // A second pass catches processes forked while the first one ran (a process with a SIGKILL
  // pending can fork no more).
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::uint32_t pid : session_members(static_cast<std::uint32_t>(session))) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

}  // namespace vellicor::os
