#pragma once
// A started child process: its pid, a descriptor that reports its end, and the duty to reap it.
//
// In a job (see spawner.h), the child is the first process of the job and the job's guardian is
// our child: killing ends every process of the job, and reaping the child releases the job, which
// ends whatever the child left running in it. `pid` is the program's own process id.
//
// Without a job, the child is the leader of its own session and process group, so "the child's
// group" is every process it started that did not leave on purpose. Waiting does not reap (waitid
// with WNOWAIT): while the child stays unreaped its pid, and with it the group id, cannot be handed
// to another process, so killing the group later can never hit a stranger.
//
// Reaping happens in `reap`, `kill_and_reap`, `detach` or the destructor.
//
// Thread safety: `pid`, `pidfd`, `try_wait`, `wait`, `wait_for` and `kill` may be called from several
// threads at once (e.g. a waiting thread and a closing thread). `reap`, `kill_and_reap`, `detach`,
// moves and destruction must not overlap any other call.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/os/fd.h"

namespace vellicor::os {

// The exit code of an ended child: its exit status, or 128 + the signal number when a signal
// ended it (SIGINT gives 130, SIGKILL 137). `status` is a waitpid status.
int exit_code_from_wait_status(int status);

class ChildProcess {
 public:
  ChildProcess();
  // A child of ours, outside any job.
  ChildProcess(pid_t pid, UniqueFd pidfd);
  // The first process `pid` (with its pidfd, which may be missing) of a job whose guardian is our
  // child `guardian_pidfd`; `job` is our end of the guardian's socket (job_protocol.h).
  static ChildProcess in_job(pid_t pid, UniqueFd pidfd, UniqueFd guardian_pidfd, UniqueFd job);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  // Ends the child (its job, or its group) unless it was reaped, and reaps it (at once when it has
  // already ended, else in the background). Never blocks.
  ~ChildProcess();

  explicit operator bool() const { return static_cast<bool>(state_); }
  pid_t pid() const;
  bool has_job() const;
  // Readable (POLLIN) once the child has ended; -1 after reaping.
  int exit_fd() const;

  // The exit code when the child has ended, without waiting.
  std::optional<int> try_wait();
  // Waits until the child ends. nullopt only when waiting itself fails.
  std::optional<int> wait();
  // Waits at most `limit`; nullopt when it has not ended by then.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

  // In a job: SIGKILL to every process of the job (the child's end is reported once all of them
  // are gone). Otherwise: SIGKILL to the child's process group, then to the child. Does not wait.
  // No effect after reaping.
  void kill();
  // `kill`, then waits at most `limit` for the end and reaps (handing the reaping to the background
  // reaper when the limit passes). Returns the exit code when the end was seen.
  std::optional<int> kill_and_reap(std::chrono::milliseconds limit);
  // SIGTERM to the child, so that it can clean up (git removes its lock files) and end: in a job to
  // its first process, otherwise to its group and the child. Does not wait. False when no signal
  // could be sent (reaped, or a job whose first process we hold no pidfd of).
  bool terminate();
  // Ends the child the way that lets it clean up: `terminate`, then up to `grace` for the child to
  // end (and reaping, which ends what it left in its job), then `kill_and_reap` with `limit`.
  // Returns the exit code when the end was seen.
  std::optional<int> end_and_reap(std::chrono::milliseconds grace, std::chrono::milliseconds limit);
  // Waits for the child's end and reaps it. Without a job its group is left alone; a job is
  // released, which ends what is left in it.
  std::optional<int> reap();
  // Lets the child (and its job) run on; the background reaper collects it when it ends.
  void detach();

 private:
  struct State;
  enum class Seen { running, ended, broken };
  Seen look();
  Seen look_locked();
  // Gives the child (or the job's guardian) to the background reaper.
  void reap_later();
  std::optional<int> exit_code() const;
  std::optional<int> wait_until(std::int64_t limit_ms);  // -1: no limit
  void finish();
  std::unique_ptr<State> state_;
};

}  // namespace vellicor::os
