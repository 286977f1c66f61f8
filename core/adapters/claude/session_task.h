#pragma once
// The task that drives one headless Claude Code session until its process ends or it is stopped.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/adapters/proc/agent_process.h"
#include "core/adapters/proc/status.h"
#include "core/approvals/registry.h"
#include "core/async/channel.h"
#include "core/async/watch.h"
#include "core/output/output_log.h"

namespace vellicor::claude {

struct ClaudeSessionState {
  proc::AgentProcess process;
  async::Receiver<std::string> input;
  async::WatchReceiver<bool> stop;
  std::string spec_id;     // rows and approvals are kept under it
  std::string session_id;  // status reports name it
  proc::StatusSender status;
  std::shared_ptr<approvals::ApprovalRegistry> approvals;
  std::shared_ptr<output::OutputLog> output;
};

// An input queued before the task starts (the initial prompt) is sent first. Then each round waits
// for the first of three sources and takes from them in an order drawn at random, so a busy output
// stream never holds up input or stop:
//   - an output line: standard output through `handle_claude_event` (and its status reported),
//     standard error as an error row; the end of both streams: wait for the exit code and end;
//   - an input text: a user row, the input line to the process, then `running`;
//   - the stop value changed or its sender is gone: kill the process's group and end without a code.
// At the end the session's pending approvals expire. The result is the exit code, if there is one.
asio::awaitable<std::optional<std::int32_t>> claude_session_task(ClaudeSessionState state);

}  // namespace vellicor::claude
