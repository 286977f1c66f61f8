#pragma once
// The one blocking wait on a descriptor: until it can be read or written, a stop signal is set, or
// a deadline passes. Every thread that waits for a descriptor (terminal reads and writes, the hook
// server, the brain watcher) waits here.

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "core/os/stop_signal.h"

namespace vellicor::os {

enum class Want { readable, writable };

enum class Ready {
  yes,        // go ahead: for reading this includes the end of the stream or an error (a read tells)
  stopped,    // the stop signal is set (checked first)
  timed_out,  // the deadline passed
  hung_up,    // writable was wanted, but the other side is gone: a write can never succeed
  failed,     // the descriptor is not valid, or waiting itself failed
};

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits for `fd` (which may be -1: then only for `stop` or `deadline`). `stop` may be null;
// no `deadline` waits without a limit. Interruptions by signals are waited through.
Ready wait_ready(int fd, Want want, const StopSignal* stop = nullptr, Deadline deadline = std::nullopt);

// Waits until at least one of `fds` can be read (the end of a stream and errors count: a read
// tells), `stop` is set or `deadline` passes. On `yes`, `ready[i]` says whether `fds[i]` can be
// read. One thread watching many connections waits here.
Ready wait_any_readable(std::span<const int> fds, std::vector<bool>& ready, const StopSignal* stop = nullptr,
                        Deadline deadline = std::nullopt);

// The deadline `limit` from now.
inline Deadline deadline_in(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }

}  // namespace vellicor::os
