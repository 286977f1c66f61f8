#pragma once
// Structured command arguments: a `SessionSpec` (`create_session`'s `spec`) and an approval decision
// (`resolve`'s `decision`). Each answers the value or the reason text of the argument error.

#include <expected>
#include <string>

#include "core/base/json.h"
#include "core/records/approval.h"
#include "core/records/session.h"

namespace vellicor::shell {

// Keys are examined in sorted order: the first value of the wrong type gives "invalid type: {},
// expected a string" (or "a boolean" for `use_worktree`); then the first missing required key, in the
// order id, name, provider, project_id, profile_id, branch, gives "missing field `{}`". Absent
// `use_worktree` is true; absent or null `initial_prompt` is none; other keys are ignored. A value
// that is not an object gives "invalid type: {}, expected struct SessionSpec".
std::expected<records::SessionSpec, std::string> decode_session_spec(const Json& value);

// "approve_once", "deny", or an object whose `answer` is a string; anything else "unknown decision".
std::expected<records::ApprovalDecision, std::string> decode_decision(const Json& value);

}  // namespace vellicor::shell
