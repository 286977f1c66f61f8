#pragma once
// One hook request, from its first byte to its reply.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/approvals/registry.h"
#include "core/hooks/byte_stream.h"
#include "core/hooks/http_request.h"
#include "core/hooks/registrations.h"
#include "core/hooks/route.h"
#include "core/records/event.h"

namespace vellicor::hooks {

// Bodies longer than this are refused (413) without being read.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct HookContext {
  std::shared_ptr<const HookRegistrations> registrations;
  std::shared_ptr<approvals::ApprovalRegistry> approvals;
  std::optional<records::EventSender> events;  // where agent notices go
  std::chrono::milliseconds wait{570'000};     // how long a permission request waits for the user
};

// A refusal: the status and the text of its {"error": text} body.
struct Refusal {
  int status;
  std::string_view text;
};

// What the checks on the head let through: the road, the session id and a copy of its registration.
struct Admitted {
  Road road;
  std::string session_id;
  HookSession session;
};

// The answer to a head that could not be read, when one is due: not HTTP (400 "bad request"), or
// larger than a head may be (431); nothing when the client closed or went silent.
std::optional<Refusal> head_refusal(HeadError error);

// The checks that need only the head, in order, each deciding the reply when it fails: the road and
// session id from the raw target (404 "not found"); a registration for the session (permission
// road 403, notice road 404, "unknown session"); the token header (403 "bad token"). They look at
// the request line and at header lines only up to the first token header, so a refusal costs no
// more however long the head is; a token header past kMaxHeaderLines lines is a head too large
// (431). A map lookup and a comparison, so the server makes them before it gives a request a thread.
std::expected<Admitted, Refusal> admit_request(const HeadText& head, const HookRegistrations& registrations);

// A request's head and what its checks let through.
struct AdmittedHead {
  RequestHead head;
  Admitted admitted;
};

// Reads the next head from `reader` and decides on it: its request line (400), `admit_request`, then
// every header line (400 "bad request", 431 past kMaxHeaderLines lines). The error is the refusal
// to answer, or nothing when the client closed or went silent.
std::expected<AdmittedHead, std::optional<Refusal>> admit_head(RequestReader& reader,
                                                               const HookRegistrations& registrations);

// The rest of an admitted request whose head `reader` has read: the body, at most kMaxBodyBytes
// (413 "body too large"), as UTF-8 text (400 "bad body"); on the permission road the body as JSON
// (400 "bad json"). A permission request then waits for the user's decision, which blocks the
// calling thread for up to `context.wait`.
void serve_admitted(RequestReader& reader, ByteStream& stream, const RequestHead& head, const Admitted& admitted,
                    const HookContext& context);

// One request from `stream`, from its first byte to its reply: `admit_head`, then `serve_admitted`.
void handle_hook_request(ByteStream& stream, const HookContext& context);

}  // namespace vellicor::hooks
