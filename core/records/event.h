#pragma once
// `SupervisorEvent`: the one message by which the session core reports changes to the desktop
// shell. Events travel on one unbounded channel whose only reader is the shell's event bridge.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/channel.h"
#include "core/records/approval.h"
#include "core/records/output_entry.h"
#include "core/records/profile.h"
#include "core/records/session.h"

namespace vellicor::records {

struct SupervisorEvent {
  // New rows of a session's output log, oldest first; `total` is the session's next row number.
  struct Output {
    std::string session_id;
    std::vector<OutputEntry> rows;
    std::uint64_t total = 0;
    bool operator==(const Output&) const = default;
  };
  struct Status {
    std::string session_id;
    SessionStatus status = SessionStatus::stopped;
    std::optional<std::string> detail;
    bool operator==(const Status&) const = default;
  };
  struct ApprovalAdded {
    Approval approval;
    bool operator==(const ApprovalAdded&) const = default;
  };
  struct ApprovalUpdated {
    Approval approval;
    bool operator==(const ApprovalUpdated&) const = default;
  };
  struct BrainChanged {
    std::string project_id;
    bool operator==(const BrainChanged&) const = default;
  };
  struct SessionRemoved {
    std::string session_id;
    bool operator==(const SessionRemoved&) const = default;
  };
  struct Profile {
    std::string profile_id;
    ProfileStatus status;
    bool operator==(const Profile&) const = default;
  };
  // An agent waits for the user ("waiting") or has finished a turn ("finished").
  struct AgentNotice {
    std::string session_id;
    std::string agent_name;
    std::string project_name;
    std::string kind;
    std::optional<std::string> message;
    bool operator==(const AgentNotice&) const = default;
  };

  using Value =
      std::variant<Output, Status, ApprovalAdded, ApprovalUpdated, BrainChanged, SessionRemoved, Profile, AgentNotice>;

  Value value;

  template <typename T>
  requires std::constructible_from<Value, T&&> &&
      (!std::same_as<std::remove_cvref_t<T>, SupervisorEvent>)SupervisorEvent(T&& variant)
      : value(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

  // The tag the event bridge writes as "type": "output", "status", "approval_added",
  // "approval_updated", "brain_changed", "session_removed", "profile", "agent_notice".
  std::string_view type() const;

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const SupervisorEvent&) const = default;
};

using EventSender = async::Sender<SupervisorEvent>;
using EventReceiver = async::Receiver<SupervisorEvent>;

// A new event channel: the sender goes to the session core, the receiver to the event bridge.
inline std::pair<EventSender, EventReceiver> event_channel() { return async::unbounded_channel<SupervisorEvent>(); }

// Sends without waiting. Without a sender, or when the reader is gone, the event is dropped
// silently. Callers release their registry's lock first.
void send_event(const std::optional<EventSender>& sender, SupervisorEvent event);

}  // namespace vellicor::records
