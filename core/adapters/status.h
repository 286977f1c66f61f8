#pragma once
// The status channel: how an adapter tells the supervisor that a headless session's status changed.
// The supervisor holds the receiving end; every headless start gets a copy of the sender.

#include <optional>
#include <string>

#include "core/async/channel.h"
#include "core/records/session.h"

namespace vellicor {

struct StatusUpdate {
  std::string session_id;
  SessionStatus status = SessionStatus::stopped;
  std::optional<std::string> detail;
  bool operator==(const StatusUpdate&) const = default;
};

using StatusSender = async::Sender<StatusUpdate>;
using StatusReceiver = async::Receiver<StatusUpdate>;

// Sends one update; dropped silently when the supervisor's side is gone.
inline void report_status(const std::string& session_id, const StatusSender& sender, SessionStatus status,
                          std::optional<std::string> detail) {
  sender.send(StatusUpdate{session_id, status, std::move(detail)});
}

}  // namespace vellicor
