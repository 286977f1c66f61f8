/*
 * Names the kind of change an event holds and passes events on to the channel, if there is one.
 */
#include "core/records/event.h"

#include <iterator>

namespace vellicor::records {

std::string_view SupervisorEvent::type() const {
  // The order must follow the alternatives of `Value`, since index() picks the tag. The assertion
  // below catches a differing count, not two swapped entries.
  static constexpr std::string_view kTypes[] = {"output",           "status",        "approval_added",
                                                "approval_updated", "brain_changed", "session_removed",
                                                "profile",          "agent_notice"};
  static_assert(std::size(kTypes) == std::variant_size_v<Value>);
  return kTypes[value.index()];
}

void send_event(const std::optional<EventSender>& sender, SupervisorEvent event) {
  if (!sender || !*sender) return;
  sender->send(std::move(event));  // false when the reader is gone: the event is dropped
}

}  // namespace vellicor::records
