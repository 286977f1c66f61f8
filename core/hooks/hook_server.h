#pragma once
// The hook server: a small HTTP/1.1 server on 127.0.0.1 that the agents call while they run.
//
//   POST /claude/permission/<session id>  a Claude Code PermissionRequest hook: opens an approval
//                                         and answers once the user decided (or the wait ended)
//   POST /agent/notice/<session id>       Notification / Stop hooks and the Codex notify payload:
//                                         an AgentNotice event, answered {} at once
//
// Every call carries the session's hook token in "X-Vellicor-Token". The accept thread
// "vellicor-hooks" reads the request heads of new connections itself and checks road, session and
// token as soon as a head is whole: a refusal is answered and the connection closed right there,
// and only an admitted request gets a thread of its own (at most `max_request_threads` at once), so
// a permission request that waits for minutes never holds up another call, while callers without
// the token hold no thread, and clients that connect and then send slowly or nothing hold no thread
// and at most `max_pending_heads` descriptors. One request per connection.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/approvals/registry.h"
#include "core/base/unique_fd.h"
#include "core/hooks/registrations.h"
#include "core/os/stop_signal.h"
#include "core/records/event.h"

namespace vellicor::hooks {

struct HookServerOptions {
  std::chrono::milliseconds wait{570'000};          // a permission request's wait for the user
  std::chrono::milliseconds read_timeout{10'000};   // the whole request must arrive within this
  std::chrono::milliseconds write_timeout{10'000};  // each write of a reply
  std::chrono::milliseconds linger{1'000};          // after replying, unread input is drained this long
  // Connections whose request head has not all arrived; one more closes the one that waited longest.
  std::size_t max_pending_heads = 64;
  // Admitted requests being served, each on a thread of its own (a permission request holds its
  // thread while the user decides); one more is refused at once with 503 {"error":"busy"}.
  std::size_t max_request_threads = 512;
};

class HookServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts the accept thread. The error is the
  // system's text.
  static std::expected<std::unique_ptr<HookServer>, std::string> start(
      std::shared_ptr<approvals::ApprovalRegistry> approvals, std::optional<records::EventSender> events,
      HookServerOptions options = {});

  // Stops accepting. Requests already being served finish on their own threads.
  ~HookServer();
  HookServer(const HookServer&) = delete;
  HookServer& operator=(const HookServer&) = delete;

  // Inserts or replaces the session's registration (and so its token).
  void register_session(std::string session_id, HookSession session);
  // Removes it; nothing happens when there is none. A waiting permission request keeps waiting.
  void unregister_session(std::string_view session_id);
  // The same, but only while the registration still holds `token`.
  void unregister_session(std::string_view session_id, std::string_view token);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // The base address, "/agent/notice/" and the id, unaltered.
  std::string notice_url(std::string_view session_id) const;

 private:
  HookServer(UniqueFd listener, std::unique_ptr<os::StopSignal> stop, std::uint16_t port,
             std::shared_ptr<HookRegistrations> registrations);

  UniqueFd listener_;
  std::unique_ptr<os::StopSignal> stop_;
  std::uint16_t port_;
  std::shared_ptr<HookRegistrations> registrations_;
  std::thread accept_thread_;
};

}  // namespace vellicor::hooks
