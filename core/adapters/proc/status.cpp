/*
 * Packs a session's new status into one update and queues it, ignoring whether anybody still
 * listens.
 */
#include "core/adapters/proc/status.h"

namespace vellicor::proc {

using records::SessionStatus;

void report_status(const std::string& session_id, const StatusSender& status, SessionStatus new_status,
                   std::optional<std::string> detail) {
  status.send(StatusUpdate{session_id, new_status, std::move(detail)});
}

}  // namespace vellicor::proc
