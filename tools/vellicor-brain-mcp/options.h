#pragma once
// The program's command line. Two uses:
//
//   vellicor-brain-mcp --db <brain.sqlite> --project <id> --session <id> --agent <name> --provider <name>
//       the MCP server "vellicor" an agent starts, speaking over standard input and output;
//   vellicor-brain-mcp --notify <notice address> <payload>
//       Codex's notify program: posts the payload to the app's hook server.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vellicor::brain_mcp {

struct ServeOptions {
  std::filesystem::path db;
  std::string project;
  std::string session;
  std::string agent;
  std::string provider;

  bool operator==(const ServeOptions&) const = default;
};

struct NotifyOptions {
  std::string address;
  std::string payload;  // the last argument after the address; empty when there is none

  bool operator==(const NotifyOptions&) const = default;
};

using Options = std::variant<ServeOptions, NotifyOptions>;

// `args` without the program name. The server's five options are each required once, with a
// value that is not empty, in any order. The error is a sentence for standard error.
std::expected<Options, std::string> parse_options(std::span<const std::string_view> args);

}  // namespace vellicor::brain_mcp
