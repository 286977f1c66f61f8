#pragma once
// The event bridge: the one reader of the supervisor's event channel. Each event is written as the
// payload of the application event "vellicor", `type` first and the fields in declared order, and
// emitted to the page in the order the session core sent them.

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

#include "app/shell/app_events.h"
#include "core/records/event.h"

namespace vellicor::shell {

// The payload text of one event, e.g. {"type":"status","session_id":"a1","status":"running","detail":null}.
std::string event_payload(const SupervisorEvent& event);

// Emits every event until the channel is closed and empty. Failed emissions are dropped.
asio::awaitable<void> forward_events(EventReceiver events, std::shared_ptr<AppEvents> page);

}  // namespace vellicor::shell
