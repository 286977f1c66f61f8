#pragma once
// Short runs of a helper program with its output captured: git, status checks, sign-out.
//
// Standard output and standard error are read together (poll), so a child that fills one pipe
// while we wait on the other cannot stall. The run ends when the child has ended and both pipes
// are closed; when the time limit passes first, or the run is cancelled (its stop signal is set),
// the child (with its job) is killed and reaped.

#include <chrono>
#include <expected>
#include <string>

#include "core/os/fd.h"
#include "core/os/spawner.h"
#include "core/os/stop_signal.h"

namespace vellicor::os {

struct CapturedRun {
  int exit_code = 0;  // exit status, or 128 + signal; -1 when the end was never reported
  std::string out;
  std::string err;
};

struct RunFailure {
  enum class Kind { start, timed_out, cancelled, io };
  Kind kind;
  SpawnError start_error{};  // for `start`
  std::error_code code{};    // for `io`

  // `start`: the spawn error's text; `timed_out`: "deadline has elapsed"; `cancelled`: "cancelled".
  std::string message() const;
};

// Runs `request` (its stdout, stderr and pty fields are replaced; stdin stays as given, /dev/null by
// default) and collects both outputs. Blocks the calling thread for at most about `limit`.
std::expected<CapturedRun, RunFailure> run_captured(SpawnRequest request, std::chrono::milliseconds limit,
                                                    const StopSignal* cancel = nullptr);

}  // namespace vellicor::os
