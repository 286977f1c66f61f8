/*
 * Turns an approval into JSON and its enumerators into fixed strings. One template builds both
 * JSON forms, so the member list exists once and the two can differ only in how their type orders
 * keys. Kind and state go into it through name_of; the capitalised names stay out of the JSON.
 */
#include "core/records/approval.h"

namespace vellicor::records {

namespace {

// An absent value becomes null instead of leaving the key out, and an empty string stays a string.
template <typename J>
J optional_json(const std::optional<std::string>& value) {
  return value ? J(*value) : J(nullptr);
}

// Members are written in declared order; a generic value sorts them itself.
template <typename J>
J approval_json(const Approval& a) {
  const ApprovalRequest& r = a.request;
  J j = J::object();
  // In the ordered form the order of these assignments is the order of the output, so moving one
  // changes the text.
  j["id"] = a.id;
  j["session_id"] = r.session_id;
  j["agent_name"] = r.requester.agent_name;
  j["provider"] = r.requester.provider;
  j["project_id"] = r.requester.project_id;
  j["project_name"] = r.requester.project_name;
  j["profile_label"] = r.requester.profile_label;
  j["kind"] = name_of(r.kind);
  j["title"] = r.title;
  j["action"] = r.action;
  j["cwd"] = optional_json<J>(r.cwd);
  j["reason"] = optional_json<J>(r.reason);
  j["provider_ref"] = r.provider_ref;
  j["state"] = name_of(a.state);
  j["created_at"] = a.created_at;
  // Written out here because optional_json takes strings only.
  j["resolved_at"] = a.resolved_at ? J(*a.resolved_at) : J(nullptr);
  return j;
}

}  // namespace

// With no default label, compilers can warn when an enumerator lacks a case; the return after the
// switch covers values outside the enumeration.
std::string_view name_of(ApprovalKind kind) {
  switch (kind) {
    case ApprovalKind::command: return "command";
    case ApprovalKind::file_change: return "file_change";
    case ApprovalKind::tool: return "tool";
    case ApprovalKind::question: return "question";
  }
  return "tool";
}

std::string_view name_of(ApprovalState state) {
  switch (state) {
    case ApprovalState::pending: return "pending";
    case ApprovalState::approved: return "approved";
    case ApprovalState::denied: return "denied";
    case ApprovalState::answered: return "answered";
    case ApprovalState::expired: return "expired";
    case ApprovalState::withdrawn: return "withdrawn";
  }
  return "pending";
}

std::string_view display_name(ApprovalState state) {
  switch (state) {
    case ApprovalState::pending: return "Pending";
    case ApprovalState::approved: return "Approved";
    case ApprovalState::denied: return "Denied";
    case ApprovalState::answered: return "Answered";
    case ApprovalState::expired: return "Expired";
    case ApprovalState::withdrawn: return "Withdrawn";
  }
  return "Pending";
}

OrderedJson to_ordered_json(const Approval& approval) { return approval_json<OrderedJson>(approval); }
Json to_json(const Approval& approval) { return approval_json<Json>(approval); }

}  // namespace vellicor::records
