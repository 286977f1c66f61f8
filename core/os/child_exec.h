#pragma once
// Fork and exec with a report pipe, for the spawner and for a job's guardian alike: the child's
// set-up between fork and exec, and the parent's wait for the exec.
//
// The child:
//   - leads a new session and process group (setsid); with `controlling_tty` the pty slave in
//     `fds[0]` becomes its controlling terminal (TIOCSCTTY);
//   - gets `fds` as its descriptors 0, 1 and 2 (and `keep_fd`, when given, as job::kSocketFd);
//     everything else is closed before exec;
//   - with `die_with_parent` gets SIGKILL when `parent` ends (PR_SET_PDEATHSIG, re-checked against
//     getppid: a parent already gone ends it at once);
//   - changes into `cwd` unless it is empty;
//   - starts with every signal at its default disposition and an empty signal mask;
//   - reports a failure before or at exec through a close-on-exec pipe and exits with 127.
// Everything is made before fork: after fork only async-signal-safe calls are made. Plain
// descriptors and the C library only, so the guardian needs nothing more of ours.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/os/job_request.h"

namespace vellicor::os {

struct ChildSetup {
  const char* path = nullptr;
  char* const* argv = nullptr;  // ends with nullptr
  char* const* envp = nullptr;  // ends with nullptr
  const char* cwd = "";
  int fds[3] = {-1, -1, -1};
  bool controlling_tty = false;
  bool die_with_parent = false;
  pid_t parent = 0;  // with `die_with_parent`: the process the child must not outlive
  int keep_fd = -1;
  long max_fd = 0;  // for closing descriptors where close_range is missing
};

// A NULL-ended array of pointers into `strings`, for argv or envp; `strings` must outlive it and
// stay unchanged.
std::vector<char*> exec_array(std::vector<std::string>& strings);

// What a child that could not exec reports.
struct ExecFailure {
  SpawnStage stage;
  int code;  // errno
};

struct ForkedChild {
  pid_t pid = -1;   // -1 when the pipe or the fork failed (errno tells why)
  int report = -1;  // the read end of the child's report pipe; the caller closes it
};

// Forks a child that runs `setup` and execs.
ForkedChild fork_exec(const ChildSetup& setup);

// Waits on `report` until the child has exec'd (nullopt) or reported why it could not. A report cut
// short counts as a set-up failure (EIO).
std::optional<ExecFailure> read_exec_report(int report);

}  // namespace vellicor::os
