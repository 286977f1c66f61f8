#pragma once
// Approvals: requests of headless agents that the user decides, and their JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json.h"

namespace vellicor::records {

enum class ApprovalKind : std::uint8_t { command, file_change, tool, question };

enum class ApprovalState : std::uint8_t { pending, approved, denied, answered, expired, withdrawn };

// "command", "file_change", "tool", "question".
std::string_view name_of(ApprovalKind kind);

// The JSON string: "pending", "approved", "denied", "answered", "expired", "withdrawn".
std::string_view name_of(ApprovalState state);

// The capitalised name used only inside the text "request is already {}": "Pending", "Approved", ...
std::string_view display_name(ApprovalState state);

// What the user decided. An answer carries its text, passed on unchanged (the empty text included).
struct ApprovalDecision {
  enum class Kind : std::uint8_t { approve, deny, answer };

  Kind kind = Kind::deny;
  std::string text;  // only for `answer`

  static ApprovalDecision approve() { return {Kind::approve, {}}; }
  static ApprovalDecision deny() { return {Kind::deny, {}}; }
  static ApprovalDecision answer(std::string text) { return {Kind::answer, std::move(text)}; }

  bool operator==(const ApprovalDecision&) const = default;
};

// Who asks: a session's agent as the user knows it, with its provider, project and login profile.
struct Requester {
  std::string agent_name;
  std::string provider;
  std::string project_id;
  std::string project_name;
  std::string profile_label;

  bool operator==(const Requester&) const = default;
};

// What the opening side fills in.
struct ApprovalRequest {
  std::string session_id;
  Requester requester;
  ApprovalKind kind = ApprovalKind::tool;
  std::string title;   // short heading (hook requests: the tool name)
  std::string action;  // the command line, file path, URL, question or tool input as JSON text
  std::optional<std::string> cwd;
  std::optional<std::string> reason;
  std::string provider_ref;  // the opening side's own reference to the request

  bool operator==(const ApprovalRequest&) const = default;
};

struct Approval {
  std::string id;  // hyphenated lower-case version-4 UUID
  ApprovalRequest request;
  ApprovalState state = ApprovalState::pending;
  std::int64_t created_at = 0;              // milliseconds since the Unix epoch
  std::optional<std::int64_t> resolved_at;  // set when it leaves pending

  bool operator==(const Approval&) const = default;
};

// One flat object in declared order, the request's fields inline, absent values as null:
// "id", "session_id", "agent_name", "provider", "project_id", "project_name", "profile_label", "kind",
// "title", "action", "cwd", "reason", "provider_ref", "state", "created_at", "resolved_at".
OrderedJson to_ordered_json(const Approval& approval);

// The same sixteen members as a generic value (keys sorted).
Json to_json(const Approval& approval);

}  // namespace vellicor::records
