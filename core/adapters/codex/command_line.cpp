/*
 * Builds the "-c" arguments of an interactive Codex terminal. Each path, argument and address
 * passes through toml_quote, which picks the plainer single-quoted form where the value allows it
 * and hands the rest to basic_string for escaping. The quoted program path is made once and used
 * for both the MCP server and the notify override.
 */
#include "core/adapters/codex/command_line.h"

#include <cstdio>

#include "core/base/text.h"

namespace vellicor::codex {

using adapters::brain_mcp_args;
using adapters::TerminalLaunch;

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string basic_string(std::string_view value) {
  std::string out = "\"";
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (is_control(c)) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          out += escaped;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string toml_quote(std::string_view value) {
  bool literal = true;
  for (const char ch : value) {
    if (ch == '\'' || is_control(static_cast<unsigned char>(ch))) literal = false;
  }
  if (literal) return "'" + std::string(value) + "'";
  return basic_string(value);
}

std::vector<std::string> codex_terminal_args(const TerminalLaunch& launch) {
  const std::string brain_mcp = toml_quote(lossy_utf8(launch.brain_mcp.native()));
  std::string args = "[";
  for (const auto& arg : brain_mcp_args(launch.brain_db, launch.spec)) {
    // The text starts as "[", so a size above 1 means an element is already there and needs a
    // comma before the next.
    if (args.size() > 1) args += ",";
    args += toml_quote(arg);
  }
  args += "]";
  std::vector<std::string> out = {"-c", "mcp_servers.vellicor.command=" + brain_mcp, "-c",
                                  "mcp_servers.vellicor.args=" + args};
  if (launch.notice_url) {
    out.push_back("-c");
    out.push_back("notify=[" + brain_mcp + ",'--notify'," + toml_quote(*launch.notice_url) + "]");
  }
  return out;
}

}  // namespace vellicor::codex
