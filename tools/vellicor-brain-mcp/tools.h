#pragma once
// The brain's MCP tools, one row each in tool_table.cpp (name, description, arguments, handler),
// named and ordered as core/brain/agent_tools.h tells the agents.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/brain/agent_brain.h"

namespace vellicor::brain_mcp {

// The result of one call: the text the agent reads (the record written or read, as JSON, or what
// went wrong) and whether the call failed.
struct ToolOutcome {
  std::string text;
  bool is_error = false;

  bool operator==(const ToolOutcome&) const = default;
};

// The tools as "tools/list" lists them: name, description and input schema of each.
Json tool_list();

// Runs the tool `name` with the call's `arguments`; nullopt when there is no such tool.
std::optional<ToolOutcome> call_tool(brain::AgentBrain& brain, std::string_view name, const Json& arguments);

}  // namespace vellicor::brain_mcp
