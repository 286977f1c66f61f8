#pragma once
// A headless Claude Code session: print mode with stream-JSON on piped standard streams.

#include <asio/awaitable.hpp>

#include <expected>

#include "core/adapters/adapter.h"
#include "core/adapters/claude/command_line.h"

namespace vellicor::claude {

// Writes claude-settings.json (the permission hook to `hook_base`) and mcp.json into the session
// folder, starts the program with the fifteen headless arguments in `cwd` under the profile's
// environment plus VELLICOR_HOOK_TOKEN, pushes the start row, reports `idle`, queues the initial
// prompt as the first input and leaves the session runner driving it. Never waits.
asio::awaitable<std::expected<adapters::SessionHandle, adapters::AdapterError>> start_claude_session(
    ClaudeProgram who, adapters::SessionLaunch launch);

}  // namespace vellicor::claude
