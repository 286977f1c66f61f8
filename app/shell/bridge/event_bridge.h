#pragma once
// The event bridge: the one reader of the supervisor's event channel. A new approval or an agent's
// notice first raises its desktop notification; then each event is written as the payload of the
// application event "vellicor", `type` first and the fields in declared order, and emitted to the
// page in the order the session core sent them.

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

#include "app/shell/bridge/host_services.h"
#include "core/records/event.h"

namespace vellicor::shell {

// The payload text of one event, e.g. {"type":"status","session_id":"a1","status":"running","detail":null}.
std::string event_payload(const records::SupervisorEvent& event);

// The desktop notification that the event calls for, if any (a new approval, an agent's notice).
void raise_notification(DesktopNotifier& notifier, const records::SupervisorEvent& event);

// Emits every event until the channel is closed and empty. Failed emissions are dropped.
asio::awaitable<void> forward_events(records::EventReceiver events, std::shared_ptr<HostServices> host);

}  // namespace vellicor::shell
