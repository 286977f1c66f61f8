/*
 * Maps a tool's name to the function that reads its arguments, calls the agent's brain and turns
 * the answer into text. Each function reads everything first and checks for a problem once, before
 * it touches the brain, so a call with bad arguments changes nothing. Refused arguments and errors
 * from the brain leave by the same route, as a message with the error flag set; a success carries
 * its record as JSON.
 */
#include "tools/vellicor-brain-mcp/tools.h"

#include "core/brain/text_limits.h"
#include "tools/vellicor-brain-mcp/tool_args.h"

namespace vellicor::brain_mcp {

namespace {

using brain::BrainResult;

// Call only when `args.problem()` holds a sentence, since it is dereferenced unchecked.
ToolOutcome problem(const ToolArgs& args) { return ToolOutcome{*args.problem(), true}; }

template <typename T>
ToolOutcome outcome(const BrainResult<T>& result) {
  if (!result) return ToolOutcome{result.error().message(), true};
  return ToolOutcome{dump_pretty(to_json(*result)), false};
}

// Declares no arguments, so any member in the object is refused as unknown.
ToolOutcome context(brain::AgentBrain& brain, const Json& arguments) {
  ToolArgs args(arguments, {});
  if (args.problem()) return problem(args);
  return outcome(brain.context());
}

ToolOutcome claim_task(brain::AgentBrain& brain, const Json& arguments) {
  ToolArgs args(arguments, {"task_id"});
  const auto task_id = args.id("task_id");
  if (args.problem()) return problem(args);
  return outcome(brain.claim_task(task_id));
}

ToolOutcome post(brain::AgentBrain& brain, const Json& arguments) {
  ToolArgs args(arguments, {"kind", "body", "task_id"});
  const auto kind = args.choice("kind", {"finding", "decision", "note"});
  const auto body = args.text("body", brain::kMaxTextBytes);
  const auto task_id = args.optional_id("task_id");
  // The values read above mean something only once this check has passed.
  if (args.problem()) return problem(args);
  return outcome(brain.post_note(kind, body, task_id));
}

ToolOutcome handoff(brain::AgentBrain& brain, const Json& arguments) {
  ToolArgs args(arguments, {"summary", "to_agent", "task_id", "branch", "commit", "worktree", "test", "open_question"});
  // Initialisers in braces are evaluated in the order written, so with several faults the
  // summary's is reported first, then the task's, and so on down.
  brain::HandoffRequest request{.summary = args.text("summary", brain::kMaxTextBytes),
                                .task_id = args.optional_id("task_id"),
                                .to_agent = args.optional_text("to_agent", brain::kMaxNameBytes),
                                .branch = args.optional_text("branch", brain::kMaxNameBytes),
                                .commit = args.optional_text("commit", brain::kMaxNameBytes),
                                .worktree = args.optional_text("worktree", brain::kMaxPathBytes),
                                .test = args.optional_test("test"),
                                .open_question = args.optional_text("open_question", brain::kMaxTextBytes)};
  if (args.problem()) return problem(args);
  return outcome(brain.hand_off(request));
}

ToolOutcome review(brain::AgentBrain& brain, const Json& arguments) {
  ToolArgs args(arguments, {"handoff_id", "verdict", "notes"});
  const auto handoff_id = args.id("handoff_id");
  const auto verdict = args.choice("verdict", {"approved", "changes_requested"});
  const auto notes = args.optional_text("notes", brain::kMaxTextBytes);
  if (args.problem()) return problem(args);
  // `choice` has let through only two values, so whatever is not "approved" is a request for
  // changes. A third verdict would need its own case here, or it would be recorded as that. Absent
  // notes become an empty text.
  return outcome(brain.review(
      handoff_id, verdict == "approved" ? brain::ReviewVerdict::approved : brain::ReviewVerdict::changes_requested,
      notes.value_or("")));
}

}  // namespace

// Returns nullopt only for an unknown name, which lets the caller tell that from a tool that ran
// and failed.
std::optional<ToolOutcome> call_tool(brain::AgentBrain& brain, std::string_view name, const Json& arguments) {
  if (name == "brain_context") return context(brain, arguments);
  if (name == "brain_claim_task") return claim_task(brain, arguments);
  if (name == "brain_post") return post(brain, arguments);
  if (name == "brain_handoff") return handoff(brain, arguments);
  if (name == "brain_review") return review(brain, arguments);
  return std::nullopt;
}

}  // namespace vellicor::brain_mcp
