#pragma once
// One hook request, from its first byte to its reply.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "core/approvals/registry.h"
#include "core/hooks/byte_stream.h"
#include "core/hooks/registrations.h"
#include "core/records/event.h"

namespace vellicor::hooks {

// Bodies are read up to this many bytes; the rest is left unread.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct HookContext {
  std::shared_ptr<const HookRegistrations> registrations;
  std::shared_ptr<approvals::ApprovalRegistry> approvals;
  std::optional<records::EventSender> events;  // where agent notices go
  std::chrono::milliseconds wait{570'000};     // how long a permission request waits for the user
};

// Reads one request from `stream` and answers it. The checks, in order, each deciding the reply
// when it fails: the road and session id from the raw target (404 "not found"); a registration
// for the session (permission road 403, notice road 404, "unknown session"); the token header
// (403 "bad token"); the body as UTF-8 text (400 "bad body"); on the permission road the body as
// JSON (400 "bad json"). A permission request then waits for the user's decision, which blocks
// the calling thread for up to `context.wait`.
void handle_hook_request(ByteStream& stream, const HookContext& context);

}  // namespace vellicor::hooks
