#pragma once
// Claude Code's command lines: the interactive agent of a terminal and the headless print mode.

#include <expected>
#include <filesystem>
#include <vector>

#include "core/adapters/adapter.h"

namespace vellicor::claude {

// Who the Claude Code operations run: the located `claude` or the simulator.
struct ClaudeProgram {
  std::filesystem::path program;
  std::string label;
  bool fake = false;
};

// The interactive agent for a terminal. The simulator gets only "--tui" and nothing is written.
// Otherwise the session folder is created and mcp.json written into it (plus
// claude-terminal-settings.json when the launch has a notice address); the arguments are
//   --mcp-config <mcp.json> --allowedTools mcp__vellicor__* --append-system-prompt <guidance>
//   [--settings <claude-terminal-settings.json>] [--continue]
// Fails only on file-system errors (or a session id that may not name a folder).
std::expected<adapters::CommandLine, adapters::AdapterError> claude_terminal_command(
    const std::filesystem::path& program, bool fake, const adapters::TerminalLaunch& launch);

// The fifteen arguments of a headless session: print mode with stream-JSON in and out, the
// permission settings, the brain as the only MCP server, and the agent guidance.
std::vector<std::string> claude_headless_args(const std::filesystem::path& settings,
                                              const std::filesystem::path& mcp_config);

// Refuses a session id that may not name a folder before anything is created for it.
std::expected<void, adapters::AdapterError> check_session_folder_id(const records::SessionSpec& spec);

}  // namespace vellicor::claude
