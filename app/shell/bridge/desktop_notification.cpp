/*
 * Turns approvals and agent notices into plain-text notifications, each with the event and id that
 * a click sends back. Escaping is a separate step for the host, so lengths are counted on the text
 * as the user reads it.
 */
#include "app/shell/bridge/desktop_notification.h"

#include "app/shell/wire/text_template.h"
#include "core/base/json.h"
#include "core/base/text.h"

namespace vellicor::shell {

using records::Approval;
using records::ApprovalRequest;
using records::SupervisorEvent;

namespace {

constexpr std::size_t kMaxChars = 140;
constexpr std::string_view kNoMessage = "Open its terminal to see the result.";

std::string open_payload(const std::string& id) { return dump_compact(Json{{"id", id}}); }

}  // namespace

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The input is read once, so an "&" written here is not escaped again. Bytes of multi-byte UTF-8
  // characters never equal these ASCII characters and pass through unchanged.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

DesktopNotification approval_notification(const Approval& approval) {
  const ApprovalRequest& r = approval.request;
  DesktopNotification n;
  n.title = fill("{} needs you · {}", {r.requester.agent_name, r.requester.project_name});
  // Only the action is cut; the title and the profile label keep their full length.
  n.body = fill("{} · {}", {r.title, r.requester.profile_label}) + "\n" + truncate_chars(r.action, kMaxChars);
  n.open_event = kOpenApprovalEvent;
  n.open_payload = open_payload(approval.id);
  return n;
}

DesktopNotification notice_notification(const SupervisorEvent::AgentNotice& notice) {
  DesktopNotification n;
  const std::string_view title = notice.kind == "finished" ? "{} finished · {}" : "{} is waiting for you · {}";
  n.title = fill(title, {notice.agent_name, notice.project_name});
  // The fallback stands in for an absent message only; one that is present but empty gives an
  // empty body.
  n.body = take_chars(notice.message ? std::string_view(*notice.message) : kNoMessage, kMaxChars);
  n.open_event = kOpenAgentEvent;
  n.open_payload = open_payload(notice.session_id);
  return n;
}

}  // namespace vellicor::shell
