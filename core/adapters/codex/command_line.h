#pragma once
// The interactive Codex command line: the brain MCP server and the notify program given as "-c"
// configuration overrides, whose values Codex reads as TOML.

#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/adapter.h"

namespace vellicor::codex {

// A value for a "-c" override that Codex reads back unchanged: between single quotes when it holds
// no single quote and no control character (a TOML literal string), otherwise a TOML basic string
// between double quotes with backslash escapes.
std::string toml_quote(std::string_view value);

// The arguments of a real Codex terminal:
//   -c mcp_servers.vellicor.command='<brain_mcp>'
//   -c mcp_servers.vellicor.args=['--db','<brain_db>',...]      (the ten brain MCP arguments)
//   -c notify=['<brain_mcp>','--notify','<notice_url>']        (only with a notice address)
std::vector<std::string> codex_terminal_args(const adapters::TerminalLaunch& launch);

}  // namespace vellicor::codex
