#pragma once
// Short runs of a helper program with its output captured: git, status checks, sign-out.
//
// Standard output and standard error are read together (poll), so a child that fills one pipe
// while we wait on the other cannot stall. The run ends when the child has ended and both pipes
// are closed. When the time limit passes first, the child is ended the way that lets it clean up
// (git removes its lock files): SIGTERM, up to a grace for it to end, then SIGKILL; its job goes
// with it. When the run is cancelled (its stop signal is set), the child (with its job) is killed
// at once. Either way it is reaped.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/os/fd.h"
#include "core/os/spawner.h"
#include "core/os/stop_signal.h"

namespace vellicor::os {

struct CapturedRun {
  int exit_code = 0;  // exit status, or 128 + signal; -1 when the end was never reported
  std::string out;
  std::string err;
  bool cut_short = false;  // `run_streamed`: the reader had read enough, and the child was killed
};

struct RunFailure {
  enum class Kind { start, timed_out, cancelled, io };
  Kind kind;
  SpawnError start_error{};  // for `start`
  std::error_code code{};    // for `io`

  // `start`: the spawn error's text; `timed_out`: "deadline has elapsed"; `cancelled`: "cancelled".
  std::string message() const;
};

// How long a program past its time limit has, after SIGTERM, to end before it gets SIGKILL.
inline constexpr std::chrono::milliseconds kEndGrace{2000};

// Runs `request` (its stdout, stderr and pty fields are replaced; stdin stays as given, /dev/null by
// default) and collects both outputs. Blocks the calling thread for at most about `limit` (and
// `grace`, when the child is still running at the limit and takes its time to end).
std::expected<CapturedRun, RunFailure> run_captured(SpawnRequest request, std::chrono::milliseconds limit,
                                                    const StopSignal* cancel = nullptr,
                                                    std::chrono::milliseconds grace = kEndGrace);

// Takes the standard output of `run_streamed` as it comes; false when it has read enough.
using OutputReader = std::function<bool(std::string_view chunk)>;

// As `run_captured`, but the standard output goes to `read` piece by piece as the child writes it
// (`out` stays empty), so a child may write more than would fit in memory. When `read` returns false
// the child (with its job) is killed at once and reaped, and the run ends with `cut_short`.
std::expected<CapturedRun, RunFailure> run_streamed(SpawnRequest request, std::chrono::milliseconds limit,
                                                    const OutputReader& read, const StopSignal* cancel = nullptr,
                                                    std::chrono::milliseconds grace = kEndGrace);

}  // namespace vellicor::os
