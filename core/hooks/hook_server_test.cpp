/*
 * Drives the hook server through loopback sockets and checks whole replies, the approval registry
 * and the events that requests leave behind. The fixture joins one event channel, one registry and
 * one server, and registers session s1; tests send raw requests and then read the channel in
 * order, so an event left unread is what the next read returns. A permission request blocks its
 * caller until a decision, so those clients run in `std::async` while the test takes the
 * approval's id from the channel and resolves or cancels it. One test skips the sockets and runs
 * `admit_head` and `serve_admitted` over a memory stream, to change the registration between the
 * two.
 */
#include "core/hooks/hook_server.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "core/base/ids.h"
#include "core/hooks/handle_request.h"
#include "core/hooks/http_client.h"
#include "core/hooks/test_memory_stream.h"
#include "core/testing/kit.h"

namespace vellicor::hooks {

using approvals::ApprovalRegistry;
using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalState;
using records::event_channel;
using records::EventReceiver;
using records::EventSender;
using records::SupervisorEvent;

namespace {

using namespace std::chrono_literals;

// Both paths name s1, the session that `start` registers, so requests on them get past the session
// check and are judged by their token and body.
constexpr std::string_view kPermission = "/claude/permission/s1";
constexpr std::string_view kNotice = "/agent/notice/s1";

// Only the token varies. The fixed strings come back later as the requester's agent name,
// provider, project id, project name and profile label, and two of them in the agent notices, so
// changing one here means changing those expectations.
HookSession session_with(std::string token) {
  return HookSession{std::move(token), {"Fix login", "claude", "shop", "Shop", "Work"}};
}

class HookServerTest : public ::testing::Test {
 protected:
  // Short read timeouts: one case sends less body than it announces.
  void SetUp() override { start({.read_timeout = 2s}); }

  // The linger after a reply is cut to 100 ms unless `keep_linger`.
  void start(HookServerOptions options, bool keep_linger = false) {
    // A test that calls `start` again replaces the server from `SetUp`. The old one is stopped and
    // its accept thread joined here, before its channel and registry are replaced below.
    server_.reset();
    auto [tx, rx] = event_channel();
    events_.emplace(std::move(rx));
    // The registry gets a copy of the sender and the server gets the original, so approval events
    // and agent notices arrive in the same queue, in the order they were sent.
    approvals_ = std::make_shared<ApprovalRegistry>(std::optional<EventSender>(tx));
    // Options a test leaves out take the struct's defaults, not the values from `SetUp`: a restart
    // with just `.wait` has a read timeout of 10 s again, not 2 s.
    if (!keep_linger) options.linger = 100ms;
    auto started = HookServer::start(approvals_, std::optional<EventSender>(std::move(tx)), options);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    server_->register_session("s1", session_with(token_));
  }

  // Blocks until the exchange ends. A failed exchange is recorded as a test failure and yields an
  // empty reply, so a loop over cases goes on to the next one.
  HttpReply send(std::string_view request) {
    auto reply = exchange(server_->port(), request);
    EXPECT_TRUE(reply) << reply.error();
    return reply.value_or(HttpReply{});
  }

  // Takes the event out of the queue. Nothing is returned when none arrives within `timeout`,
  // which leaves it to the caller to decide whether that is a failure.
  std::optional<SupervisorEvent> next_event(std::chrono::milliseconds timeout = 10s) {
    auto event = events_->recv_for(timeout);
    if (!event) return std::nullopt;
    return std::move(*event);
  }

  // Requires the very next event to be an added approval; an unread event of another type in front
  // of it fails the check. Its arrival also tells the test that the request has reached the
  // registry, so the returned id can be resolved. On failure a default approval comes back.
  Approval next_added() {
    auto event = next_event();
    EXPECT_TRUE(event);
    if (!event) return {};
    const auto* added = event->get_if<SupervisorEvent::ApprovalAdded>();
    EXPECT_NE(added, nullptr) << event->type();
    return added ? added->approval : Approval{};
  }

  // Made once per test, before `SetUp` runs, so it stays valid when a test restarts the server:
  // `start` registers the same token again.
  std::string token_ = new_hook_token();
  std::shared_ptr<ApprovalRegistry> approvals_;
  std::optional<EventReceiver> events_;
  // Declared last and therefore destroyed first: the accept thread is joined before the receiver
  // and the fixture's hold on the registry go.
  std::unique_ptr<HookServer> server_;
};

// The body is compared byte for byte, so key order and spacing count, and a second Content-Type
// header fails even when its value is the same. `what` names the case in the failure text.
void expect_json_reply(const HttpReply& reply, int status, std::string_view body, std::string_view what) {
  EXPECT_EQ(reply.status, status) << what;
  EXPECT_EQ(reply.body, body) << what;
  EXPECT_EQ(reply.count_headers("Content-Type"), 1u) << what;
  EXPECT_EQ(reply.header("Content-Type"), "application/json") << what;
}

// A request and the reply it must get.
struct RequestCase {
  const char* name;
  // The bytes as they go onto the connection, so a case can hold something that is not HTTP or a
  // body shorter than announced.
  std::string request;
  int status;
  std::string body;
};

// Several cases break more than one rule, and the reply shows which check came first: the PUT has
// no token but gets 404 "not found", and the unknown session without a token gets "unknown
// session" instead of "bad token".
TEST_F(HookServerTest, ChecksRoadSessionTokenBodyAndJsonInThatOrder) {
  const std::string token = token_;
  const std::string other_length = token + "0";
  std::string other_byte = token;
  // Swaps the last character for one that surely differs: a token ending in 0 now ends in 1, and
  // one with another ending now ends in 0. The length stays the same, so a comparison that stops
  // early would let it through.
  other_byte.back() = other_byte.back() == '0' ? '1' : '0';
  // A hook event that is answered but yields no notice, which the empty queue at the end of this
  // test relies on.
  const std::string notice = R"({"hook_event_name":"SessionStart"})";
  char escaped_first[4];
  // Writes a percent sign, two hex digits and the closing null, which fills the four bytes
  // exactly; a token starting with "a" would give "%61". Decoding would restore the right token,
  // so the 403 shows that the header is compared as sent.
  std::snprintf(escaped_first, sizeof escaped_first, "%%%02X", static_cast<unsigned char>(token[0]));
  const std::string percent_encoded = escaped_first + token.substr(1);
  const std::string wrong_event = R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})";

  // Two of the bodies fail below the level of JSON. The byte C3 opens a two-byte UTF-8 sequence
  // that 28 cannot continue, and the short body announces 50 bytes but brings 2. Both are "bad
  // body", even on the notice road, where text that is merely not JSON still gets 200.
  const RequestCase cases[] = {
      {"GET on a valid notice path", "GET /agent/notice/s1 HTTP/1.1\r\nX-Vellicor-Token: " + token + "\r\n\r\n", 404,
       R"({"error":"not found"})"},
      {"PUT on a valid permission path", "PUT /claude/permission/s1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404,
       R"({"error":"not found"})"},
      {"a method nobody knows", "BREW /agent/notice/s1 HTTP/1.1\r\n\r\n", 404, R"({"error":"not found"})"},
      {"no session id", post_with_token("/agent/notice/", token, "{}"), 404, R"({"error":"not found"})"},
      {"another path", post_with_token("/agent/notices/s1", token, "{}"), 404, R"({"error":"not found"})"},
      {"unknown session, notice, no token", post("/agent/notice/nobody", "{}", {}), 404,
       R"({"error":"unknown session"})"},
      {"unknown session, permission, no token", post("/claude/permission/nobody", "{}", {}), 403,
       R"({"error":"unknown session"})"},
      {"session id is not decoded", post_with_token("/agent/notice/s%31", token, "{}"), 404,
       R"({"error":"unknown session"})"},
      {"query text belongs to the id", post_with_token("/agent/notice/s1?x=1", token, "{}"), 404,
       R"({"error":"unknown session"})"},
      {"no token", post(kNotice, "{}", {}), 403, R"({"error":"bad token"})"},
      {"token of another length", post_with_token(kNotice, other_length, "{}"), 403, R"({"error":"bad token"})"},
      {"token cut short", post_with_token(kNotice, token.substr(0, 63), "{}"), 403, R"({"error":"bad token"})"},
      {"token differing in its last byte", post_with_token(kPermission, other_byte, "{}"), 403,
       R"({"error":"bad token"})"},
      {"percent-encoded token", post_with_token(kNotice, percent_encoded, "{}"), 403, R"({"error":"bad token"})"},
      {"lower-case header name", post(kNotice, notice, {"x-vellicor-token: " + token}), 200, "{}"},
      {"first of two headers counts (good first)",
       post(kNotice, notice, {"X-Vellicor-Token: " + token, "X-VELLICOR-TOKEN: wrong"}), 200, "{}"},
      {"first of two headers counts (bad first)",
       post(kNotice, notice, {"X-Vellicor-Token: wrong", "x-vellicor-token: " + token}), 403,
       R"({"error":"bad token"})"},
      {"invalid UTF-8 in a notice", post_with_token(kNotice, token, "{\"m\":\"\xC3\x28\"}"), 400,
       R"({"error":"bad body"})"},
      {"body shorter than announced",
       "POST /agent/notice/s1 HTTP/1.1\r\nX-Vellicor-Token: " + token + "\r\nContent-Length: 50\r\n\r\n{}", 400,
       R"({"error":"bad body"})"},
      {"not JSON on the permission road", post_with_token(kPermission, token, "{not json"), 400,
       R"({"error":"bad json"})"},
      {"duplicate keys on the permission road",
       post_with_token(kPermission, token, R"({"hook_event_name":"PermissionRequest","hook_event_name":"x"})"), 400,
       R"({"error":"bad json"})"},
      {"not JSON on the notice road", post_with_token(kNotice, token, "{not json"), 200, "{}"},
      {"another hook event on the permission road", post_with_token(kPermission, token, wrong_event), 200, "{}"},
      {"a permission payload that is not an object", post_with_token(kPermission, token, "[1]"), 200, "{}"},
      {"waits for 100-continue", post(kNotice, notice, {"X-Vellicor-Token: " + token, "Expect: 100-continue"}), 200,
       "{}"},
      {"not HTTP", "hello\r\n\r\n", 400, R"({"error":"bad request"})"},
  };
  for (const auto& c : cases) expect_json_reply(send(c.request), c.status, c.body, c.name);
  // None of them opened an approval or sent an event.
  EXPECT_TRUE(approvals_->list().empty());
  // This covers the cases answered with 200 too: the SessionStart notices, the notice that is not
  // JSON, and the permission payloads that are another event or an array are accepted without
  // leaving a trace.
  EXPECT_EQ(events_->queued(), 0u);
}

// The oversized bodies carry a Stop event, which would become a notice if the server acted on it,
// so the empty queue further down shows that a refused body has no effect.
TEST_F(HookServerTest, RefusesABodyOverTheMebibyte) {
  // Valid JSON of 1 MiB + 10 bytes: refused whole, never served by its first MiB.
  std::string big = R"({"hook_event_name":"Stop","pad":")";
  // The opening text is 33 bytes and the closing quote and brace are 2, so the filler is 1,048,586
  // - 33 - 2 = 1,048,551 characters. The total is asserted because the test means nothing if the
  // size is off.
  big += std::string(kMaxBodyBytes + 10 - big.size() - 2, 'x');
  big += "\"}";
  ASSERT_EQ(big.size(), kMaxBodyBytes + 10);
  const std::string too_large = R"({"error":"body too large"})";
  expect_json_reply(send(post_with_token(kPermission, token_, big)), 413, too_large, "permission, 1 MiB + 10");
  expect_json_reply(send(post_with_token(kNotice, token_, big)), 413, too_large, "notice, 1 MiB + 10");
  // Refused before the client is asked for the body.
  expect_json_reply(send(post(kNotice, big, {"X-Vellicor-Token: " + token_, "Expect: 100-continue"})), 413, too_large,
                    "waiting for 100-continue");

  // The same with a chunked body.
  std::string chunked =
      "POST /agent/notice/s1 HTTP/1.1\r\nX-Vellicor-Token: " + token_ + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Gives three chunks of 300,000 bytes and one of 148,586. No single chunk passes the limit and
  // the first three add up to 900,000, so the refusal depends on the server adding up the sizes as
  // chunks arrive.
  for (std::size_t at = 0; at < big.size(); at += 300'000) {
    const std::string piece = big.substr(at, 300'000);
    char size[32];
    // Chunk sizes are written in hexadecimal, so 300,000 becomes "493e0".
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  // A chunk of size zero and an empty line end a chunked body.
  chunked += "0\r\n\r\n";
  expect_json_reply(send(chunked), 413, too_large, "chunked 1 MiB + 10");
  // None of them became a notice.
  EXPECT_EQ(events_->queued(), 0u);

  // Exactly 1 MiB is read whole.
  std::string exact = R"({"hook_event_name":"Other","pad":")";
  // The limit itself is allowed: 34 bytes of opening, 1,048,540 of filler and 2 of closing make
  // 1,048,576. The event is not a permission request, so the permission road answers {} at once
  // and the test does not wait for a decision.
  exact += std::string(kMaxBodyBytes - exact.size() - 2, 'x');
  exact += "\"}";
  expect_json_reply(send(post_with_token(kPermission, token_, exact)), 200, "{}", "exactly 1 MiB");

  // A body within the cap that is not UTF-8 is still a bad body.
  std::string split = R"({"pad":")";
  // Leaves one byte for the C3 below: 8 of opening, 1,048,567 of filler and 1 make exactly the
  // limit. The body then ends inside a character. It is also unfinished JSON, so "bad body" rather
  // than "bad json" shows that the text check comes first.
  split += std::string(kMaxBodyBytes - 1 - split.size(), 'x');
  split += "\xC3";
  expect_json_reply(send(post_with_token(kPermission, token_, split)), 400, R"({"error":"bad body"})", "cut character");
}

// The payload's own session_id is "abc", unlike the s1 in the path. The approval is expected under
// s1, so the id must come from the path, whose token was checked, and not from the body.
std::string permission_body(std::string_view tool, const Json& input) {
  return dump_compact(Json{{"hook_event_name", "PermissionRequest"},
                           {"session_id", "abc"},
                           {"cwd", "/home/you/src/shop"},
                           {"tool_name", tool},
                           {"tool_input", input}});
}

// Follows one request per kind of decision from the client to the registry and back. Tool name and
// input determine the approval's kind, action and reason; the decision determines the reply and
// the final state.
TEST_F(HookServerTest, PermissionRequestBecomesAnApprovalAndGetsTheDecision) {
  const Json bash_input = {{"command", "ls"}, {"description", "List files"}};
  const Json question_input = {{"questions", Json::array({Json{{"question", "Which colour?"}}})}};
  // The expected replies have their keys in alphabetical order, because they are compared as text.
  // An answer is sent as "allow" with the original questions plus an `answers` object keyed by the
  // question's text.
  const struct {
    const char* name;
    std::string tool;
    Json input;
    ApprovalDecision decision;
    std::string reply;
    ApprovalState state;
  } cases[] = {
      {"approve", "Bash", bash_input, ApprovalDecision::approve(),
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})",
       ApprovalState::approved},
      {"deny", "Bash", bash_input, ApprovalDecision::deny(),
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The user denied this request in Vellicor."},"hookEventName":"PermissionRequest"}})",
       ApprovalState::denied},
      {"answer", "AskUserQuestion", question_input, ApprovalDecision::answer("blue"),
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Which colour?":"blue"},"questions":[{"question":"Which colour?"}]}},"hookEventName":"PermissionRequest"}})",
       ApprovalState::answered},
  };
  for (const auto& c : cases) {
    // The client needs its own thread, since the exchange returns only after the decision made
    // further down. The lambda refers to locals, which is sound even if an assertion leaves the
    // test early: the destructor of a future from `std::async` waits for its thread.
    auto reply = std::async(std::launch::async, [&] {
      return exchange(server_->port(), post_with_token(kPermission, token_, permission_body(c.tool, c.input)));
    });
    const Approval added = next_added();
    EXPECT_EQ(added.state, ApprovalState::pending) << c.name;
    EXPECT_EQ(added.request.session_id, "s1");
    EXPECT_EQ(added.request.requester.agent_name, "Fix login");
    EXPECT_EQ(added.request.requester.provider, "claude");
    EXPECT_EQ(added.request.requester.project_id, "shop");
    EXPECT_EQ(added.request.requester.project_name, "Shop");
    EXPECT_EQ(added.request.requester.profile_label, "Work");
    EXPECT_EQ(added.request.title, c.tool);
    EXPECT_EQ(added.request.cwd, "/home/you/src/shop");
    EXPECT_TRUE(added.request.provider_ref.starts_with("hook:")) << added.request.provider_ref;
    // The prefix "hook:" is 5 characters and the part after it is 36. Its content differs from
    // request to request, so just the length is checked.
    EXPECT_EQ(added.request.provider_ref.size(), 5u + 36u);
    // For Bash the action is the command and the reason its description. For a question the action
    // is the question's text, and there is no reason.
    if (c.tool == "Bash") {
      EXPECT_EQ(added.request.kind, ApprovalKind::command);
      EXPECT_EQ(added.request.action, "ls");
      EXPECT_EQ(added.request.reason, "List files");
    } else {
      EXPECT_EQ(added.request.kind, ApprovalKind::question);
      EXPECT_EQ(added.request.action, "Which colour?");
      EXPECT_EQ(added.request.reason, std::nullopt);
    }
    // Wakes the server thread that holds the request; until then the client has no reply and
    // `reply.get()` below would block.
    ASSERT_TRUE(approvals_->resolve(added.id, c.decision)) << c.name;
    const auto got = reply.get();
    ASSERT_TRUE(got) << got.error();
    expect_json_reply(*got, 200, c.reply, c.name);
    // Takes the update out of the queue as well as checking it. Left there, it would be the next
    // event in the following round, where `next_added` expects a new approval.
    const auto updated = next_event();
    ASSERT_TRUE(updated && updated->get_if<SupervisorEvent::ApprovalUpdated>());
    EXPECT_EQ(updated->get_if<SupervisorEvent::ApprovalUpdated>()->approval.state, c.state);
  }
}

// Without a tool name the title falls back to "tool" and the action is the whole input as compact
// JSON. The keys come out sorted, so {"b":1,"a":[true]} is shown as {"a":[true],"b":1}.
TEST_F(HookServerTest, RequestWithoutToolNameIsAToolApprovalShowingItsInput) {
  auto reply = std::async(std::launch::async, [&] {
    return exchange(server_->port(),
                    post_with_token(kPermission, token_,
                                    R"({"hook_event_name":"PermissionRequest","tool_input":{"b":1,"a":[true]}})"));
  });
  const Approval added = next_added();
  EXPECT_EQ(added.request.title, "tool");
  EXPECT_EQ(added.request.kind, ApprovalKind::tool);
  EXPECT_EQ(added.request.action, R"({"a":[true],"b":1})");
  EXPECT_EQ(added.request.cwd, std::nullopt);
  // The decision is needed to release the client; otherwise `reply.get()` would wait for the
  // request's time limit.
  ASSERT_TRUE(approvals_->resolve(added.id, ApprovalDecision::deny()));
  EXPECT_EQ(reply.get()->status, 200);
}

TEST_F(HookServerTest, UndecidedRequestTimesOutAndExpires) {
  // With 300 ms the server gives up by itself. Nothing in this test decides the approval before
  // the reply arrives.
  start({.wait = 300ms});
  auto reply = std::async(std::launch::async, [&] {
    return exchange(server_->port(),
                    post_with_token(kPermission, token_, permission_body("Bash", {{"command", "ls"}})));
  });
  // Taken before the reply is awaited, so that the next event read below is the update and not the
  // addition.
  const Approval added = next_added();
  const auto got = reply.get();
  ASSERT_TRUE(got) << got.error();
  expect_json_reply(
      *got, 200,
      R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"No decision in Vellicor before the timeout."},"hookEventName":"PermissionRequest"}})",
      "timeout");
  const auto updated = next_event();
  ASSERT_TRUE(updated && updated->get_if<SupervisorEvent::ApprovalUpdated>());
  EXPECT_EQ(updated->get_if<SupervisorEvent::ApprovalUpdated>()->approval.state, ApprovalState::expired);
  // A decision that comes too late is refused rather than recorded.
  EXPECT_FALSE(approvals_->resolve(added.id, ApprovalDecision::approve()));
  EXPECT_EQ(approvals_->list().at(0).state, ApprovalState::expired);
}

TEST_F(HookServerTest, EndingTheSessionsApprovalsAnswersAtOnce) {
  auto reply = std::async(std::launch::async, [&] {
    return exchange(server_->port(),
                    post_with_token(kPermission, token_, permission_body("Bash", {{"command", "ls"}})));
  });
  next_added();
  // Makes it likely that the request is really waiting, and shows that nothing has answered it
  // yet, before the session is ended.
  EXPECT_EQ(reply.wait_for(200ms), std::future_status::timeout);
  // As a deletion does: the registration goes, then the session's approvals end. Whether the request
  // already waited or still saw the registration go, it is answered at once.
  const auto before = std::chrono::steady_clock::now();
  server_->unregister_session("s1");
  approvals_->cancel_session("s1");
  const auto got = reply.get();
  // The request's own limit is the default 570 s. An answer within 60 s therefore comes from the
  // cancellation, with ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 60s) << "it waited for the request's own time limit";
  ASSERT_TRUE(got) << got.error();
  expect_json_reply(
      *got, 200,
      R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The session was stopped before a decision."},"hookEventName":"PermissionRequest"}})",
      "cancelled");
  // Cancelling keeps the approval in the list as expired; it is not removed.
  EXPECT_EQ(approvals_->list().at(0).state, ApprovalState::expired);
}

// A permission request admitted against a registration that is removed (a deletion) or replaced (a
// later agent start) while its body is read: the session's approvals were expired before this one
// was opened, so it is expired at once and the agent is told the session was stopped.
TEST(HookRequestTest, ApprovalOpenedAfterItsRegistrationEndedExpiresAtOnce) {
  // Both cases leave the admitted token without a current registration: in one the session is
  // gone, in the other it is there under a different token, so looking up the session id alone
  // would miss the second.
  const struct {
    const char* name;
    std::optional<std::string> later_token;  // the registration when the body has been read
  } cases[] = {{"removed", std::nullopt}, {"replaced by a later start", new_hook_token()}};
  for (const auto& c : cases) {
    auto [tx, rx] = event_channel();
    auto registrations = std::make_shared<HookRegistrations>();
    const std::string token = new_hook_token();
    registrations->put("s1", session_with(token));
    // The registry sends to the test's channel, while `events` stays empty because no notice is
    // involved. The 2 s wait bounds the test: if the approval were not ended early, the reply
    // would carry the timeout's text and fail the comparison.
    const HookContext context{.registrations = registrations,
                              .approvals = std::make_shared<ApprovalRegistry>(std::optional<EventSender>(tx)),
                              .events = std::nullopt,
                              .wait = 2s};
    MemoryStream stream(post_with_token(kPermission, token, permission_body("Bash", {{"command", "ls"}})));
    // The same reader serves both steps. It may have buffered body bytes while reading the head,
    // and a new reader on the stream would miss them.
    RequestReader reader(stream);
    // From here `head->admitted` holds a copy of the registration, so the change below does not
    // reach it.
    const auto head = admit_head(reader, *registrations);
    ASSERT_TRUE(head) << c.name;

    if (c.later_token) {
      registrations->put("s1", session_with(*c.later_token));
    } else {
      registrations->remove("s1");
    }
    // Stands for the session's end coming before the approval exists. It cannot expire what has
    // not been opened, so `serve_admitted` has to notice the changed registration by itself.
    context.approvals->cancel_session("s1");  // finds nothing yet
    // Runs on the test's own thread and returns after the reply is written, which is why the
    // events can be read below with a wait of zero.
    serve_admitted(reader, stream, head->head, head->admitted, context);

    EXPECT_TRUE(stream.written().ends_with(
        R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The session was stopped before a decision."},"hookEventName":"PermissionRequest"}})"))
        << c.name << ": " << stream.written();
    const auto approvals = context.approvals->list();
    ASSERT_EQ(approvals.size(), 1u) << c.name;
    EXPECT_EQ(approvals[0].state, ApprovalState::expired) << c.name;
    auto added = rx.recv_for(0ms);
    ASSERT_TRUE(added && added->get_if<SupervisorEvent::ApprovalAdded>()) << c.name;
    auto updated = rx.recv_for(0ms);
    ASSERT_TRUE(updated && updated->get_if<SupervisorEvent::ApprovalUpdated>()) << c.name;
    EXPECT_EQ(updated->get_if<SupervisorEvent::ApprovalUpdated>()->approval.state, ApprovalState::expired) << c.name;
  }
}

// Two dialects are mapped onto the same event: the field `hook_event_name` in one and `type` in
// the other. A Stop and a completed turn both become "finished", and a Stop has no message.
TEST_F(HookServerTest, NoticesBecomeAgentNoticeEvents) {
  // Longer than a notice may carry: of these 500 characters the event is expected to keep the
  // first 140.
  const std::string long_message(500, 'm');
  const struct {
    const char* name;
    std::string body;
    std::string kind;
    std::optional<std::string> message;
  } cases[] = {
      {"Notification", R"({"hook_event_name":"Notification","message":"Claude needs your permission to use Bash"})",
       "waiting", "Claude needs your permission to use Bash"},
      {"Stop", R"({"hook_event_name":"Stop","stop_hook_active":false})", "finished", std::nullopt},
      {"Codex turn", R"({"type":"agent-turn-complete","last-assistant-message":")" + long_message + R"("})", "finished",
       std::string(140, 'm')},
  };
  for (const auto& c : cases) {
    expect_json_reply(send(post_with_token(kNotice, token_, c.body)), 200, "{}", c.name);
    const auto event = next_event();
    ASSERT_TRUE(event) << c.name;
    const auto* notice = event->get_if<SupervisorEvent::AgentNotice>();
    ASSERT_NE(notice, nullptr) << event->type();
    // Compares the whole event: session id, agent name, project name, kind and message. The names
    // come from the registration, since none of the bodies contains them.
    EXPECT_EQ(*notice, (SupervisorEvent::AgentNotice{"s1", "Fix login", "Shop", c.kind, c.message})) << c.name;
  }
  // Chunked bodies are read as well.
  const std::string chunked =
      "POST /agent/notice/s1 HTTP/1.1\r\nX-Vellicor-Token: " + token_ +
      "\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n{\"hook_ev\r\n11\r\nent_name\":\"Stop\"}\r\n0\r\n\r\n";
  // The sizes are hexadecimal: 9 bytes, then 11, which is 17 bytes. The cut falls inside the key
  // `hook_event_name`, so the event is recognised only if the chunks are joined before parsing.
  expect_json_reply(send(chunked), 200, "{}", "chunked");
  const auto event = next_event();
  ASSERT_TRUE(event && event->get_if<SupervisorEvent::AgentNotice>());
  EXPECT_EQ(event->get_if<SupervisorEvent::AgentNotice>()->kind, "finished");
}

TEST_F(HookServerTest, RegistrationsFollowAgentStarts) {
  const std::string notice = R"({"hook_event_name":"Stop"})";
  const std::string old_token = token_;
  const std::string new_token = new_hook_token();
  // Registering the same id again replaces the token, as a new agent start would. The old token
  // stops working at once, with no period in which both are accepted.
  server_->register_session("s1", session_with(new_token));
  expect_json_reply(send(post_with_token(kNotice, old_token, notice)), 403, R"({"error":"bad token"})", "old token");
  expect_json_reply(send(post_with_token(kNotice, new_token, notice)), 200, "{}", "new token");
  server_->unregister_session("s1");
  // Removing a session that is already gone must do nothing.
  server_->unregister_session("s1");
  // The token was right a moment ago, but without a registration the request fails at the session
  // check, which comes before the token.
  expect_json_reply(send(post_with_token(kNotice, new_token, notice)), 404, R"({"error":"unknown session"})",
                    "unregistered");
}

TEST_F(HookServerTest, Addresses) {
  EXPECT_NE(server_->port(), 0);
  EXPECT_EQ(server_->base_url(), "http://127.0.0.1:" + std::to_string(server_->port()));
  // The id is appended as it is: neither the space nor the percent sign is encoded. This matches
  // the server, which does not decode the id it receives.
  EXPECT_EQ(server_->notice_url("a b%"), server_->base_url() + "/agent/notice/a b%");
}

TEST_F(HookServerTest, AcceptThreadIsNamed) {
  // The thread names itself as it starts.
  EXPECT_TRUE(vellicor::testing::eventually([] {
    // Linux lists a process's threads here, one folder each, with the name in `comm`. Names there
    // hold at most 15 characters and "vellicor-hooks" has 14, so it is not cut. A thread that ends
    // during the scan gives an empty name and is passed over.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "vellicor-hooks") return true;
    }
    return false;
  }));
}

TEST_F(HookServerTest, SlowClientIsCutOffWithoutHoldingUpOthers) {
  start({.read_timeout = 300ms});
  const auto socket = hooks::connect_loopback(server_->port());
  ASSERT_TRUE(socket) << socket.error();
  const int fd = socket->get();
  // Stops in the middle of the token line, without the empty line that ends a head. The connection
  // therefore stays among the pending ones until its 300 ms are over.
  const std::string partial = "POST /agent/notice/s1 HTTP/1.1\r\nX-Vellicor-Token: ";
  ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));

  expect_json_reply(send(post_with_token(kNotice, token_, "{}")), 200, "{}", "meanwhile");

  // Only a server that never cuts it off lets this receive run into its own time limit (-1).
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[64];
  // A receive of 0 is an orderly close. The server has read the partial head by then, and closing
  // with unread input could show up here as a reset instead.
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0);  // closed without a reply
}

TEST_F(HookServerTest, IdleConnectionsBeyondTheCapCloseTheOldestAndNoticesGetThrough) {
  constexpr std::size_t kCap = 4;
  start({.read_timeout = 60s, .max_pending_heads = kCap});
  std::vector<UniqueFd> idle;
  // With a cap of 4 this opens 5 connections that send nothing. The fifth finds four pending, so
  // the front of the queue, the first one opened, is dropped and its descriptor closed.
  for (std::size_t i = 0; i < kCap + 1; ++i) {
    auto socket = connect_loopback(server_->port());
    ASSERT_TRUE(socket) << socket.error();
    idle.push_back(std::move(*socket));
  }
  // The oldest is closed without an answer once one more than the cap waits, long before its read
  // timeout.
  timeval tv{5, 0};
  ::setsockopt(idle.front().get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[64];
  // Blocks until the server closes the connection; if it were kept open, the 5 s limit would make
  // this -1 instead of 0.
  EXPECT_EQ(::recv(idle.front().get(), buf, sizeof buf, 0), 0);

  // A notice with its token is answered meanwhile (the limit is generous; it takes milliseconds).
  const auto reply = exchange(server_->port(), post_with_token(kNotice, token_, R"({"hook_event_name":"Stop"})"), 5s);
  ASSERT_TRUE(reply) << reply.error();
  expect_json_reply(*reply, 200, "{}", "notice during idle connections");
  const auto notice = next_event();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->get_if<SupervisorEvent::AgentNotice>(), nullptr);

  // The newest idle connection is still waiting for its request.
  EXPECT_EQ(::recv(idle.back().get(), buf, sizeof buf, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(HookServerTest, HeldPermissionRequestsDoNotDelayNotices) {
  // Stays below the default of 512 request threads, since each held request occupies one. The
  // notice needs a free place too, or it would be refused as busy.
  constexpr int kHeld = 500;
  // The held clients wait for the whole test. Opening 500 connections takes about a minute under
  // ThreadSanitizer on a loaded machine, so their limit stays well above that (and below CTest's).
  constexpr auto kHeldLimit = 240s;
  std::vector<std::future<std::expected<HttpReply, std::string>>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::async(std::launch::async, [&] {
      return exchange(server_->port(),
                      post_with_token(kPermission, token_, permission_body("Bash", {{"command", "ls"}})), kHeldLimit);
    }));
  }
  // Once 500 additions have been read, all the requests are open in the registry at the same time.
  for (int i = 0; i < kHeld; ++i) next_added();

  // The notice is answered while every held request still waits: they are let go only below. Its
  // time is shown, not judged (it takes about a millisecond, but a loaded machine can stall any
  // thread for longer); `bench/hook_bench` measures it.
  const auto before = std::chrono::steady_clock::now();
  expect_json_reply(send(post_with_token(kNotice, token_, R"({"hook_event_name":"Stop"})")), 200, "{}", "notice");
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
  std::cout << "a notice beside " << kHeld << " held permission requests was answered in "
            << static_cast<double>(took.count()) / 1000.0 << " ms\n";
  for (const auto& f : held) EXPECT_EQ(f.wait_for(0s), std::future_status::timeout) << "a held request was answered";

  // All held requests belong to s1, so one call releases them together.
  approvals_->cancel_session("s1");
  for (auto& f : held) {
    const auto got = f.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_NE(got->body.find("The session was stopped before a decision."), std::string::npos);
  }
}

// Listing /proc/self/fd opens a descriptor of its own, which is counted. It is there in both the
// earlier and the later count, so comparisons are not affected.
std::size_t entries_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Reads until the server closes, for at most 5 s.
std::string read_to_end(int fd) {
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A close, an error and the time limit all end the reading, and what has arrived so far is
    // returned. The caller has to judge the text itself to tell a whole answer from a cut one.
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

TEST_F(HookServerTest, CallersWithAWrongTokenGetNoThreadAndKeepNoDescriptor) {
  constexpr std::size_t kCap = 8;
  // Long enough that a refused connection the server kept, with or without a thread, would still be
  // there when the descriptors are counted.
  start({.read_timeout = 60s, .linger = 60s, .max_pending_heads = kCap}, /*keep_linger=*/true);
  // Counted after the restart, so the server's own descriptors, and below its accept thread, are
  // part of the baseline.
  const std::size_t descriptors_before = entries_in("/proc/self/fd");
  const std::size_t threads_before = entries_in("/proc/self/task");

  // Twice the cap of callers, each with a whole head and a wrong token, none of them reading.
  const std::string head =
      "POST /agent/notice/s1 HTTP/1.1\r\nX-Vellicor-Token: " + new_hook_token() + "\r\nContent-Length: 2\r\n\r\n";
  std::vector<UniqueFd> callers;
  for (std::size_t i = 0; i < 2 * kCap; ++i) {
    auto socket = connect_loopback(server_->port());
    ASSERT_TRUE(socket) << socket.error();
    ASSERT_EQ(::send(socket->get(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // Keeps the client's end open, so a connection that disappears on the server's side was closed
    // by the server and not because the caller left.
    callers.push_back(std::move(*socket));
  }

  // A genuine notice is answered meanwhile (the limit is generous; it takes milliseconds).
  const auto before = std::chrono::steady_clock::now();
  const auto reply = exchange(server_->port(), post_with_token(kNotice, token_, R"({"hook_event_name":"Stop"})"), 30s);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
  ASSERT_TRUE(reply) << reply.error();
  expect_json_reply(*reply, 200, "{}", "genuine notice");
  std::cout << "a genuine notice beside " << callers.size() << " refused callers was answered in "
            << static_cast<double>(took.count()) / 1000.0 << " ms\n";

  // They were taken before it: answered and closed, with no thread started and no descriptor kept.
  // The server's own descriptors grow by at most the cap (heads not yet taken) and a few.
  const std::size_t descriptors = entries_in("/proc/self/fd") - callers.size();
  EXPECT_LE(descriptors, descriptors_before + kCap + 2);
  EXPECT_LE(entries_in("/proc/self/task"), threads_before + 1);  // the notice's thread, lingering
  for (const UniqueFd& caller : callers) {
    // The answers can still be read although the server closed long ago: they wait in the callers'
    // receive buffers.
    const std::string answer = read_to_end(caller.get());
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 ")) << answer;
    EXPECT_TRUE(
        answer.ends_with("\r\n\r\n"
                         R"({"error":"bad token"})"))
        << answer;
  }
}

// A notice head with `lines` short header lines ("A:b"), the token line before or after them, and an
// optional last line that is no header at all.
std::string head_of_many_lines(std::string_view token, std::size_t lines, bool token_first, bool broken_last) {
  // The filler lines are 5 bytes each, so 5,000 of them take 25,000 bytes. The Content-Length line
  // follows even the broken line, and the body is a complete {}, so nothing but the header lines
  // can cause a refusal.
  const std::string token_line = "X-Vellicor-Token: " + std::string(token) + "\r\n";
  std::string head = "POST /agent/notice/s1 HTTP/1.1\r\n";
  if (token_first) head += token_line;
  for (std::size_t i = 0; i < lines; ++i) head += "A:b\r\n";
  if (!token_first) head += token_line;
  if (broken_last) head += "no header here\r\n";
  return head + "Content-Length: 2\r\n\r\n{}";
}

TEST_F(HookServerTest, HeadsOfThousandsOfLinesAreJudgedByTheirFirstLines) {
  const std::string wrong = new_hook_token();
  // 5,000 lines fit under the head's 32 KiB.
  constexpr std::size_t kMany = 5'000;
  // A notice with `lines` header lines in all: Host, Content-Type, Content-Length, the token and filler.
  auto notice_of = [&](std::size_t lines) {
    // Four of the lines are added elsewhere: the token below and three by `post`. `lines` must be
    // at least 4, since the unsigned subtraction would wrap to a huge count.
    std::vector<std::string> header_lines(lines - 4, "A: b");
    header_lines.push_back("X-Vellicor-Token: " + token_);
    return post(kNotice, "{}", header_lines);
  };
  // A token beyond the line limit gets 431 whether it is right or wrong, because the search stops
  // before reaching it. With the right token first the request is admitted, and the full reading
  // of the header lines then finds the excess (431) or the broken line (400).
  const RequestCase cases[] = {
      // Refused at its second line: the broken line at the end is never looked at.
      {"a wrong token first", head_of_many_lines(wrong, kMany, true, true), 403, R"({"error":"bad token"})"},
      {"no token in the first lines", head_of_many_lines(wrong, kMany, false, false), 431,
       R"({"error":"request head too large"})"},
      {"the right token after thousands of lines", head_of_many_lines(token_, kMany, false, false), 431,
       R"({"error":"request head too large"})"},
      {"the right token before thousands of lines", head_of_many_lines(token_, kMany, true, false), 431,
       R"({"error":"request head too large"})"},
      {"the right token before a broken line", head_of_many_lines(token_, 3, true, true), 400,
       R"({"error":"bad request"})"},
      {"as many header lines as allowed", notice_of(kMaxHeaderLines), 200, "{}"},
      {"one header line more", notice_of(kMaxHeaderLines + 1), 431, R"({"error":"request head too large"})"},
  };
  for (const auto& c : cases) expect_json_reply(send(c.request), c.status, c.body, c.name);

  // A flood of such heads with a wrong token, while a genuine notice is sent.
  constexpr int kFlood = 300;
  const std::string flood_head = head_of_many_lines(wrong, kMany, true, true);
  std::atomic<int> refused{0};
  std::thread flood([&] {
    for (int i = 0; i < kFlood; ++i) {
      const auto reply = exchange(server_->port(), flood_head);
      // A failed exchange and another status are both left out of the count, so the final
      // comparison with 300 catches either.
      if (reply && reply->status == 403) refused.fetch_add(1);
    }
  });
  const auto before = std::chrono::steady_clock::now();
  const auto reply = exchange(server_->port(), post_with_token(kNotice, token_, R"({"hook_event_name":"Stop"})"), 30s);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
  // Joined before the first assertion: returning from the test with the thread still joinable
  // would end the whole program.
  flood.join();
  ASSERT_TRUE(reply) << reply.error();
  expect_json_reply(*reply, 200, "{}", "genuine notice");
  std::cout << "a genuine notice during a flood of heads of " << kMany << " lines was answered in "
            << static_cast<double>(took.count()) / 1000.0 << " ms\n";
  EXPECT_EQ(refused.load(), kFlood);
}

TEST_F(HookServerTest, RequestsBeyondTheThreadCapAreRefusedAsBusy) {
  start({.max_request_threads = 2});
  std::vector<std::future<std::expected<HttpReply, std::string>>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::async(std::launch::async, [&] {
      return exchange(server_->port(),
                      post_with_token(kPermission, token_, permission_body("Bash", {{"command", "ls"}})));
    }));
    // Waiting for the approval inside the loop ensures that this request has its thread before the
    // next one is sent, so both places are taken when the loop ends.
    next_added();
  }
  const std::string notice = post_with_token(kNotice, token_, R"({"hook_event_name":"Stop"})");
  // The token is right, so the request passes its checks and is refused purely because two threads
  // are live.
  expect_json_reply(send(notice), 503, R"({"error":"busy"})", "a third request");
  EXPECT_EQ(events_->queued(), 0u);

  // Ends the approvals but leaves the registration in place, so the same notice can succeed below.
  approvals_->cancel_session("s1");
  for (auto& f : held) {
    const auto got = f.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->status, 200);
  }
  // Once their threads have ended, requests are served again.
  EXPECT_TRUE(vellicor::testing::eventually([&] {
    const auto reply = exchange(server_->port(), notice);
    return reply && reply->status == 200;
  }));
}

}  // namespace
}  // namespace vellicor::hooks
