#pragma once
// The headless session runner both providers share: the begin step once the agent is up, and the
// one loop that drives a session until its agent ends or it is stopped.
//
// The loop is the only reader of three sources: the agent's output (whatever the provider reads
// from its process), the user's messages and the stop signal. Each round it waits until one of
// them is ready, then takes from one; when several are ready, the one tried first is drawn at
// random, so none is starved. A stop, once seen, stays seen until it is acted on, and the loop
// never waits again before acting on it: the stop signal's change is never taken by a wait, only
// looked at, and the one wait that can follow an output item (the agent's exit, after its output
// ended) is raced against the stop.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/adapters/adapter.h"

namespace vellicor::adapters {

// One headless agent as the runner drives it. The runner calls one method at a time, from its own
// task; the methods that handle a source never wait, so a stop is never held up by them.
class SessionAgent {
 public:
  virtual ~SessionAgent() = default;

  // Completes when an output item is queued or the output has ended; takes nothing.
  virtual asio::awaitable<void> output_ready() = 0;
  // The same, now.
  virtual bool output_waiting() const = 0;
  // Handles the next queued output item; false when the output has ended instead.
  virtual bool handle_output() = 0;
  // Hands one user message to the agent.
  virtual void handle_input(std::string text) = 0;
  // After the output ended: the agent's exit code, none when its exit could not be awaited.
  virtual asio::awaitable<std::optional<std::int32_t>> wait_exit() = 0;
  // Ends the agent because the session was stopped.
  virtual asio::awaitable<void> stop() = 0;
};

// The begin step of a headless start, once the agent runs: makes the input and stop channels,
// writes `first_row` as a system row, reports `idle`, queues the spec's initial prompt as the first
// message and starts the loop on `executor`. Rows, the status and approvals are kept under the
// spec's id. The loop's result is the agent's exit code when it ended by itself, none when the
// session was stopped; at its end the session's pending approvals expire and `agent` is dropped.
SessionHandle begin_session(const async::Executor& executor, const SessionLaunch& launch, std::string first_row,
                            std::optional<std::uint32_t> pid, std::unique_ptr<SessionAgent> agent);

}  // namespace vellicor::adapters
