/*
 * Joins the tool table into one guidance sentence, keeping the table's order.
 */
#include "core/brain/agent_tools.h"

namespace vellicor::brain {

std::string agent_tool_uses() {
  std::string uses;
  for (const auto& tool : kAgentTools) {
    if (!uses.empty()) uses += "; ";
    uses.append(tool.name).append(" ").append(tool.use);
  }
  return uses;
}

}  // namespace vellicor::brain
