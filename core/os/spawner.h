#pragma once
// Starting child processes.
//
// Every fork happens on one long-lived thread of its own ("vellicor-spawn"): PR_SET_PDEATHSIG fires
// when the *thread* that forked a child ends, so forking from short-lived threads would kill their
// children early. `spawn` hands the request to that thread and waits for the result (fork and exec
// only; the child runs on independently).
//
// Each child:
//   - runs in a job of its own (see job_guardian_main.cpp) unless it is meant to outlive us
//     (`die_with_parent` false) or `job` is false: every process it starts, however it detaches
//     (setsid, another process group, a double fork), stays in the job; killing or dropping the
//     `ChildProcess` ends all of them, and so does this program's end in any way (a crash and
//     SIGKILL included). Without a job, only the child itself gets SIGKILL when we end
//     (PR_SET_PDEATHSIG, re-checked against getppid) while `die_with_parent` holds;
//   - leads a new session and process group (setsid); with `pty_slave_fd` the pty becomes its
//     controlling terminal (TIOCSCTTY) and its descriptors 0, 1 and 2;
//   - starts with every signal at its default disposition and an empty signal mask;
//   - has descriptors 0, 1 and 2 only: everything above 2 is closed before exec;
//   - reports a failure before or at exec through a close-on-exec pipe, so `spawn` fails instead of
//     returning a child that is already gone.
// (The set-up between fork and exec, shared with the guardian, is in child_exec.h.)
//
// Example:
//   os::SpawnRequest req;
//   req.program = "git";                      // looked up on the PATH of req.env
//   req.args = {"status", "--porcelain"};
//   req.cwd = repo;
//   req.stdout_fd = pipe.write.get();         // borrowed; close your copy after spawn
//   auto child = os::spawn(req);              // std::expected<ChildProcess, SpawnError>
//
// SIGPIPE is ignored in this process from the first spawn on (see signals.h); children get the
// default back.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/os/child.h"
#include "core/os/environment.h"
#include "core/os/job_request.h"

namespace vellicor::os {

struct SpawnRequest {
  // A path (used as given, relative to `cwd` when relative), or a bare name looked up on the PATH of
  // `env` (`resolve_program`, program_lookup.h). argv[0] is `program` as given.
  std::string program;
  std::vector<std::string> args;  // argv[1...]
  // The child's whole environment.
  Environment env = Environment::current();
  // The working folder; empty keeps this process's.
  std::filesystem::path cwd;
  // Descriptors that become the child's 0, 1 and 2; -1 gives /dev/null. They are borrowed: the
  // child gets its own copies, the caller keeps and closes its own.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // A pty slave that becomes 0, 1, 2 and the controlling terminal (the std descriptors above are
  // then not used). Set the window size on it before spawning.
  int pty_slave_fd = -1;
  // End the child when this process ends. False for programs meant to outlive us (a sign-in
  // window, the URL opener, the updated program): they run outside any job.
  bool die_with_parent = true;
  // With `die_with_parent`: run the child in a job, so that everything it starts ends with it. A
  // child runs without one (only itself dying with us) when this is false or when the job's
  // guardian program cannot be found.
  bool job = true;
};

struct SpawnError {
  using Stage = SpawnStage;  // job_request.h
  Stage stage;
  std::error_code code;

  // The system's text, e.g. "No such file or directory"; for `working_folder` prefixed with
  // "working folder: ". Callers add the program or folder.
  std::string message() const;
};

std::expected<ChildProcess, SpawnError> spawn(const SpawnRequest& request);

}  // namespace vellicor::os
