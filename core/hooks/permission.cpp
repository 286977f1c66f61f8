/*
 * Translates between a tool request and the answer sent back for it. permission_detail reduces a
 * tool name and its input to an approval kind and one line of text. On the way back,
 * answered_input can add the user's answer to the tool input, allow_decision or deny_decision
 * wraps the outcome, and permission_reply puts that in the outer envelope.
 */
#include "core/hooks/permission.h"

#include <initializer_list>

#include "core/base/json_member.h"
#include "core/base/text.h"

namespace vellicor::hooks {

using records::ApprovalKind;

namespace {

// The text of tool_input["questions"][0]["question"], when that path exists and is a string.
const std::string* first_question(const Json& tool_input) {
  if (!tool_input.is_object()) return nullptr;
  const auto questions = tool_input.find("questions");
  if (questions == tool_input.end() || !questions->is_array() || questions->empty()) return nullptr;
  return string_member(questions->front(), "question");
}

// Lets a missing or wrongly typed member become an empty action, so the request still keeps its
// kind.
std::string or_empty(const std::string* text) { return text ? *text : std::string(); }

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const auto n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

PermissionDetail permission_detail(std::string_view tool_name, const Json& tool_input) {
  if (is_one_of(tool_name, {"Bash", "PowerShell"})) {
    return {ApprovalKind::command, or_empty(string_member(tool_input, "command"))};
  }
  if (is_one_of(tool_name, {"Edit", "Write", "MultiEdit", "NotebookEdit"})) {
    const std::string* path = string_member(tool_input, "file_path");
    // Tried only when file_path is absent or not a string:
    // {"file_path":7,"notebook_path":"/m.ipynb"} gives "/m.ipynb".
    if (!path) path = string_member(tool_input, "notebook_path");
    return {ApprovalKind::file_change, or_empty(path)};
  }
  if (tool_name == "WebFetch") return {ApprovalKind::tool, or_empty(string_member(tool_input, "url"))};
  if (tool_name == "AskUserQuestion") return {ApprovalKind::question, or_empty(first_question(tool_input))};

  std::string text = dump_compact(tool_input);
  // The limit applies before the mark is added, so a cut text can reach 2003 bytes, the "…" being
  // three bytes in UTF-8.
  if (text.size() > kToolInputBytes) {
    text = std::string(cut_at_char_boundary(text, kToolInputBytes)) + "…";
  }
  return {ApprovalKind::tool, std::move(text)};
}

Json answered_input(const Json& tool_input, std::string_view answer) {
  const std::string* question = first_question(tool_input);
  Json updated = tool_input.is_object() ? tool_input : Json::object();
  // Replaces any "answers" already in the input instead of merging with it, while the other
  // members stay as they were.
  updated["answers"] = Json::object({{question ? *question : std::string("answer"), answer}});
  return updated;
}

Json allow_decision() { return Json{{"behavior", "allow"}}; }

Json allow_decision(Json updated_input) {
  return Json{{"behavior", "allow"}, {"updatedInput", std::move(updated_input)}};
}

Json deny_decision(std::string_view message) { return Json{{"behavior", "deny"}, {"message", message}}; }

Json permission_reply(Json decision) {
  return Json{{"hookSpecificOutput", Json{{"decision", std::move(decision)}, {"hookEventName", "PermissionRequest"}}}};
}

}  // namespace vellicor::hooks
