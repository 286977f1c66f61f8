#pragma once
// Claude Code's stream-JSON as a headless session sees it: each line it prints becomes output-log
// rows and perhaps a new status; each user message becomes one input line.

#include <optional>
#include <string>
#include <string_view>

#include "core/output/output_log.h"
#include "core/records/session.h"

namespace vellicor::claude {

// Interprets one standard-output line and pushes its rows under `session_id`:
//   not JSON (and not blank)           agent   the line
//   "assistant" text item              agent   each line of the text
//   "assistant" "tool_use" item        tool    "→ <name>  <command, file path or compact input>"
//   "user" "tool_result" item          tool    "← <first line>" (error when "is_error" is true)
//   "system" "init"                    system  "Session ready <model>"
//   "system" "warning" / "permission_denied"   system  the event's compact JSON
//   "result"                           error   its "result" when "is_error" is true, then
//                                      system  "Turn finished. Waiting for you."
// Returns `running` for "assistant", `idle` for "result", nothing otherwise.
std::optional<records::SessionStatus> handle_claude_event(std::string_view line, std::string_view session_id,
                                                          output::OutputLog& log);

// The compact JSON line that carries one user message to Claude Code's standard input.
std::string claude_input_line(std::string_view text);

}  // namespace vellicor::claude
