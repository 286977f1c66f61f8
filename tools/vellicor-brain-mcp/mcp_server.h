#pragma once
// The MCP server "vellicor": JSON-RPC 2.0 over standard input and output, one message per line.
//
// Requests served: "initialize" (the protocol version the client asks for when it is one we know,
// else our newest; the tools capability; server name "vellicor"), "ping", "tools/list" and
// "tools/call". Notifications ("notifications/initialized" and any other) and responses are read
// and never answered. Malformed messages and unknown methods or tools get JSON-RPC errors; a tool
// that fails answers a normal result with "isError" true and the reason as its text, so the agent
// can read it and try again. Nothing a client sends ends the server: only the end of its input does.

#include <optional>
#include <string>
#include <string_view>

#include "core/brain/agent_brain.h"

namespace vellicor::brain_mcp {

// The protocol versions this server speaks, oldest first; the last one is the answer to a client
// that asks for another.
inline constexpr std::string_view kProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

class McpServer {
 public:
  // `version`: the program's version, given as serverInfo.version.
  McpServer(brain::AgentBrain& brain, std::string version) : brain_(brain), version_(std::move(version)) {}

  // One line from the client (without its line feed) to the reply line (compact JSON, no line
  // feed), or nullopt when the line gets no reply.
  std::optional<std::string> handle_line(std::string_view line);

 private:
  brain::AgentBrain& brain_;
  std::string version_;
};

}  // namespace vellicor::brain_mcp
