#pragma once
// The brain's tools as the agents know them: the name the brain MCP server serves each one under,
// and the words the agents' guidance says it is for. The server's table of tools (description,
// arguments, handler) takes its names and its order from here, and the guidance lists the same
// rows, so an agent is never told of a tool that is not served, nor served one it is not told of.
//
// A library of its own beside the brain: the adapters, which write the guidance, need the names
// but not the database.

#include <array>
#include <string>
#include <string_view>

namespace vellicor::brain {

struct AgentTool {
  std::string_view name;
  std::string_view use;  // what the guidance says after the name, e.g. "before starting a task"
};

inline constexpr AgentTool kContextTool{"brain_context", "to read tasks, decisions, notes and handoffs"};
inline constexpr AgentTool kClaimTaskTool{"brain_claim_task", "before starting a task"};
inline constexpr AgentTool kPostTool{"brain_post", "for findings and decisions"};
inline constexpr AgentTool kHandoffTool{"brain_handoff",
                                        "to pass a branch, commit, test result and open question to another agent"};
inline constexpr AgentTool kReviewTool{"brain_review", "when a handoff waits for your review"};

// Every tool, in the order the server lists them and the guidance names them.
inline constexpr std::array kAgentTools{kContextTool, kClaimTaskTool, kPostTool, kHandoffTool, kReviewTool};

// "brain_context to read tasks, …; brain_claim_task before starting a task; …": each tool's name
// and use, joined by "; ", as the agents' guidance lists them.
std::string agent_tool_uses();

}  // namespace vellicor::brain
