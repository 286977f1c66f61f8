#pragma once
// The permission road's pure parts: what a Claude Code permission request asks for, and the
// decision sent back.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/records/approval.h"

namespace vellicor::hooks {

struct PermissionDetail {
  records::ApprovalKind kind = records::ApprovalKind::tool;
  std::string action;

  bool operator==(const PermissionDetail&) const = default;
};

// The tool-input JSON shown for other tools is cut back to this many bytes, then "…" is added.
inline constexpr std::size_t kToolInputBytes = 2000;

// Kind and action of a request for `tool_name` (matched exactly) with `tool_input` (JSON null
// when absent).
PermissionDetail permission_detail(std::string_view tool_name, const Json& tool_input);

// `tool_input` with "answers" set to {first question's text or "answer": answer}; an object
// holding only "answers" when tool_input is not an object.
Json answered_input(const Json& tool_input, std::string_view answer);

// The decision objects ("behavior", and "message" or "updatedInput").
Json allow_decision();
Json allow_decision(Json updated_input);
Json deny_decision(std::string_view message);

inline constexpr std::string_view kDeniedMessage = "The user denied this request in Vellicor.";
inline constexpr std::string_view kStoppedMessage = "The session was stopped before a decision.";
inline constexpr std::string_view kTimedOutMessage = "No decision in Vellicor before the timeout.";

// {"hookSpecificOutput": {"decision": decision, "hookEventName": "PermissionRequest"}}
Json permission_reply(Json decision);

}  // namespace vellicor::hooks
