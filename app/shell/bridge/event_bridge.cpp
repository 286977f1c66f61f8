/*
 * Carries supervisor events to the page as JSON and raises desktop notifications for some of them
 * on the way. forward_events takes one event at a time from the receiver, passes it to
 * raise_notification and then emits the text made by event_payload. The payload is ordered JSON,
 * so "type" comes first and the fields follow in the order they are written.
 */
#include "app/shell/bridge/event_bridge.h"

#include <variant>

namespace vellicor::shell {

using records::Approval;
using records::EventReceiver;
using records::SupervisorEvent;

namespace {

// An absent text keeps its key with a null value, so the payload has the same keys either way.
OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

void append_approval(OrderedJson& payload, const Approval& approval) {
  const OrderedJson fields = to_ordered_json(approval);
  // The approval's fields are placed beside "type" at the top level, not nested under a key of
  // their own.
  for (const auto& [key, value] : fields.items()) payload[key] = value;
}

// The fields after "type", one writer per event kind. There is no catch-all: an event kind without
// its writer does not compile, rather than going out as {"type":…} alone.
void write_fields(OrderedJson& payload, const SupervisorEvent::Output& e) {
  payload["session_id"] = e.session_id;
  OrderedJson rows = OrderedJson::array();
  for (const auto& row : e.rows) rows.push_back(to_ordered_json(row));
  payload["rows"] = std::move(rows);
  payload["total"] = e.total;
}

void write_fields(OrderedJson& payload, const SupervisorEvent::Status& e) {
  payload["session_id"] = e.session_id;
  payload["status"] = name_of(e.status);
  payload["detail"] = text_or_null(e.detail);
}

void write_fields(OrderedJson& payload, const SupervisorEvent::ApprovalAdded& e) {
  append_approval(payload, e.approval);
}

void write_fields(OrderedJson& payload, const SupervisorEvent::ApprovalUpdated& e) {
  append_approval(payload, e.approval);
}

void write_fields(OrderedJson& payload, const SupervisorEvent::BrainChanged& e) {
  payload["project_id"] = e.project_id;
}

void write_fields(OrderedJson& payload, const SupervisorEvent::SessionRemoved& e) {
  payload["session_id"] = e.session_id;
}

void write_fields(OrderedJson& payload, const SupervisorEvent::Profile& e) {
  payload["profile_id"] = e.profile_id;
  // Unlike an approval, the profile's status stays a nested value under its own key.
  payload["status"] = to_ordered_json(e.status);
}

void write_fields(OrderedJson& payload, const SupervisorEvent::AgentNotice& e) {
  payload["session_id"] = e.session_id;
  payload["agent_name"] = e.agent_name;
  payload["project_name"] = e.project_name;
  payload["kind"] = e.kind;
  payload["message"] = text_or_null(e.message);
}

}  // namespace

std::string event_payload(const SupervisorEvent& event) {
  OrderedJson payload = OrderedJson::object();
  payload["type"] = event.type();
  // The lambda is generic, so the alternative held by the variant selects its write_fields
  // overload at compile time.
  std::visit([&](const auto& e) { write_fields(payload, e); }, event.value);
  return dump_compact(payload);
}

// Only a new approval and an agent's notice can notify. An updated approval reaches the page
// without a notification.
void raise_notification(DesktopNotifier& notifier, const SupervisorEvent& event) {
  if (const auto* added = std::get_if<SupervisorEvent::ApprovalAdded>(&event.value)) {
    show_approval_toast(notifier, added->approval);
  } else if (const auto* notice = std::get_if<SupervisorEvent::AgentNotice>(&event.value)) {
    show_notice_toast(notifier, *notice);
  }
}

// Both parameters are taken by value, so the coroutine itself keeps the receiver and the host
// alive while it is suspended.
asio::awaitable<void> forward_events(EventReceiver events, std::shared_ptr<HostServices> host) {
  for (;;) {
    std::optional<SupervisorEvent> event = co_await events.recv();
    // An empty result means that no more events will come, and it is the only way out of the loop.
    if (!event) break;
    // Without a host the events are still received and dropped, so the loop keeps emptying the
    // receiver.
    if (!host) continue;
    // The notification comes before the emit because show_notification only orders itself ahead of
    // events emitted after it. The other way round, the page could react before the notification
    // had gone out.
    raise_notification(*host, *event);
    host->emit("vellicor", event_payload(*event));
  }
}

}  // namespace vellicor::shell
