#pragma once
// The status channel: headless adapters tell the supervisor that a session is running or idle.
// The supervisor holds the one receiver; every headless start gets a copy of the sender.

#include <optional>
#include <string>

#include "core/async/channel.h"
#include "core/records/session.h"

namespace vellicor::proc {

struct StatusUpdate {
  std::string session_id;
  records::SessionStatus status;
  std::optional<std::string> detail;

  bool operator==(const StatusUpdate&) const = default;
};

using StatusSender = async::Sender<StatusUpdate>;
using StatusReceiver = async::Receiver<StatusUpdate>;

// Sends one update; dropped silently when the supervisor no longer listens. Never waits.
void report_status(const std::string& session_id, const StatusSender& status, records::SessionStatus new_status,
                   std::optional<std::string> detail);

}  // namespace vellicor::proc
