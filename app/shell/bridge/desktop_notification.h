#pragma once
// The desktop notifications that the event bridge raises: what they say and what a click opens.
//
// A new approval: title "{agent} needs you · {project}", body "{title} · {profile label}" and, on a
// second line, the action cut to 140 characters with "…" after the cut. An agent's notice: title
// "{agent} finished · {project}" (kind exactly "finished") or "{agent} is waiting for you · {project}",
// body the message (or "Open its terminal to see the result.") cut to 140 characters with no mark.
//
// Titles and bodies are plain text. Where the notification daemon reads bodies as markup, the
// desktop host escapes them (`escape_markup`), so agent text is always shown literally.

#include <string>
#include <string_view>

#include "core/records/approval.h"
#include "core/records/event.h"

namespace vellicor::shell {

inline constexpr std::string_view kOpenApprovalEvent = "vellicor://open-approval";
inline constexpr std::string_view kOpenAgentEvent = "vellicor://open-agent";

struct DesktopNotification {
  std::string title;  // plain text
  std::string body;   // plain text, lines separated by "\n"
  // The event a click emits, and its payload {"id":"…"}.
  std::string open_event;
  std::string open_payload;
  bool operator==(const DesktopNotification&) const = default;
};

// `text` with &, <, >, ' and " written as entities.
std::string escape_markup(std::string_view text);

DesktopNotification approval_notification(const records::Approval& approval);
DesktopNotification notice_notification(const records::SupervisorEvent::AgentNotice& notice);

}  // namespace vellicor::shell
