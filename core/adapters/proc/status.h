#pragma once
// The status channel: headless adapters tell the supervisor that a session is running or idle.
// The supervisor holds the one receiver; every headless start gets a copy of the sender, made for
// its run, so every report names the run it came from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/async/channel.h"
#include "core/records/session.h"

namespace vellicor::proc {

struct StatusUpdate {
  std::string session_id;
  records::SessionStatus status;
  std::optional<std::string> detail;
  std::uint64_t run = 0;  // the run that reported it; 0 for none in particular

  bool operator==(const StatusUpdate&) const = default;
};

// The sending side of the status channel. A sender made with `for_run` stamps every update with
// that run, so the supervisor can drop the reports of a run it asked to stop or that a later start
// replaced.
class StatusSender {
 public:
  // Updates of no run in particular; a channel's sender serves as it is.
  StatusSender(async::Sender<StatusUpdate> channel) : channel_(std::move(channel)) {}  // NOLINT: implicit on purpose
  explicit StatusSender(std::nullptr_t) : channel_(nullptr) {}

  // A sender on the same channel whose updates carry `run`.
  StatusSender for_run(std::uint64_t run) const {
    StatusSender out(*this);
    out.run_ = run;
    return out;
  }
  std::uint64_t run() const { return run_; }

  // Queues the update, stamped with this sender's run; false when nobody listens. Never waits.
  bool send(StatusUpdate update) const {
    update.run = run_;
    return channel_.send(std::move(update));
  }

 private:
  async::Sender<StatusUpdate> channel_;
  std::uint64_t run_ = 0;
};

using StatusReceiver = async::Receiver<StatusUpdate>;

// Sends one update; dropped silently when the supervisor no longer listens. Never waits.
void report_status(const std::string& session_id, const StatusSender& status, records::SessionStatus new_status,
                   std::optional<std::string> detail);

}  // namespace vellicor::proc
