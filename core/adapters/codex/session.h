#pragma once
// A headless Codex session: one app-server of its own, user messages sent as turns, and everything
// the agent does turned into output rows, status reports and approvals.
//
// Tasks: the session loop (the `SessionHandle`'s task) is the only reader of the app-server's
// incoming messages, of the user's messages and of the stop signal; each user message is sent by a
// task of its own, and each open approval waits for the user's decision in a task of its own, so
// the loop never waits for a response (except "turn/interrupt" when stopping, at most
// `interrupt_wait`).

#include <asio/awaitable.hpp>

#include <expected>
#include <string>

#include "core/adapters/adapter.h"
#include "core/adapters/codex/timings.h"
#include "core/base/json.h"

namespace vellicor::codex {

// What a session needs of its adapter.
struct CodexSessionConfig {
  std::filesystem::path program;
  std::string name;   // "codex" or "fake-codex"
  std::string label;  // "Codex" or "Codex (FAKE)"
  bool fake = false;
  std::string approval_policy;
  std::string sandbox;
  CodexTimings timings;
};

// The parameters of "thread/start": approval policy, the brain MCP server, working folder, the
// agent guidance, sandbox and service name.
Json codex_thread_params(const CodexSessionConfig& config, const adapters::SessionLaunch& launch);

// Starts the app-server and its thread, writes the first system row, reports `idle`, queues the
// initial prompt and starts the session loop. The loop's result is the app-server's exit code when
// it ended by itself, none when the session was stopped.
asio::awaitable<std::expected<adapters::SessionHandle, adapters::AdapterError>> codex_start_session(
    CodexSessionConfig config, adapters::SessionLaunch launch);

}  // namespace vellicor::codex
