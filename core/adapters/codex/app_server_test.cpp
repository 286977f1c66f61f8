/*
 * Drives the app-server client against a simulator process, from the handshake to the end of the
 * output. The tests set environment knobs that make the simulator fail, stay silent, exit or play
 * a script, then start it inside a scratch profile. Knobs must be set before the start. Coroutines
 * that need several steps on one server are written as helpers and run to completion on a
 * two-thread runtime. Time checks use wide bounds, so that they tell an immediate failure from an
 * expired deadline without depending on the speed of the machine.
 */
#include "core/adapters/codex/app_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/adapters/codex/test_support.h"

namespace vellicor::codex {

using records::LoginProfile;

namespace {

using namespace std::chrono_literals;

using StartResult = std::expected<AppServerPtr, AppServerError>;

// Takes the profile by value so that the coroutine frame owns its copy while it is suspended.
asio::awaitable<StartResult> start_fake(LoginProfile profile, AppServerOptions options = {}) {
  StartResult server = co_await AppServer::start(fake_codex_program(), std::move(profile), options);
  co_return server;
}

TEST(AppServer, HandshakeLinesAreExactAndIdsCount) {
  async::Runtime rt(2);
  CodexScratch s;
  auto server = run(rt, start_fake(s.profile));
  ASSERT_TRUE(server) << server.error().message();
  // The handshake used id 1 and the initialized notification carries no id, so this request must
  // be written with id 2.
  auto result = run(rt, (*server)->request("account/read", Json{{"refreshToken", true}}));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (Json{{"account", nullptr}, {"requiresOpenaiAuth", true}}));
  EXPECT_EQ(
      s.received(),
      (std::vector<std::string>{
          R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"vellicor","title":"Vellicor","version":"0.1.0"}}})",
          R"({"method":"initialized","params":{}})",
          R"({"id":2,"method":"account/read","params":{"refreshToken":true}})",
      }));
  EXPECT_TRUE(std::filesystem::exists(s.codex_home() / "config.toml"));  // the profile was prepared
  run(rt, (*server)->shutdown());
  // Checked once, without polling: shutdown itself waits for the process, so it must already be
  // gone here.
  EXPECT_TRUE(process_ended(static_cast<pid_t>(*(*server)->pid())));
}

// Covers the three ways a request to a live server can fail: an error with a message, an error
// without one, and no answer at all. Each text starts with the method name.
TEST(AppServer, FailedRequestsNameTheirMethod) {
  const struct {
    const char* fail;
    const char* silent;
    std::chrono::milliseconds timeout;
    const char* expected;
  } cases[] = {
      {"thread/start=boom", "", 60s, "thread/start: boom"},
      {"thread/start", "", 60s, "thread/start: error"},  // an error object without a message
      {"", "thread/start", 200ms, "thread/start: timed out"},
  };
  async::Runtime rt(2);
  for (const auto& c : cases) {
    CodexScratch s;
    ScopedEnv fail("VELLICOR_FAKE_CODEX_FAIL", c.fail);
    ScopedEnv silent("VELLICOR_FAKE_CODEX_SILENT", c.silent);
    // The start keeps the default deadline; only the request under test has the case's own.
    auto server = run(rt, start_fake(s.profile));
    ASSERT_TRUE(server) << server.error().message();
    const auto began = std::chrono::steady_clock::now();
    auto result = run(rt, (*server)->request("thread/start", Json::object(), c.timeout));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.expected);
    // Well below the 60 s limit of the first two cases, so an error answer that was missed and
    // left to time out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  }
}

// Returns four texts in a fixed order: the outcome of the two requests, whether incoming has
// ended, and the outcome of a request made after that.
asio::awaitable<std::vector<std::string>> two_requests_then_one_more(AppServerPtr server) {
  auto executor = co_await asio::this_coro::executor;
  // The first stays unanswered; the second makes the app-server exit.
  auto first = async::spawn(executor, server->request("turn/start", Json::object()));
  // Gives turn/start time to be registered and sent, so that it is really waiting when
  // thread/start ends the process.
  co_await async::sleep_for(100ms);
  auto second = async::spawn(executor, server->request("thread/start", Json::object()));
  std::vector<std::string> texts;
  for (auto* handle : {&first, &second}) {
    auto result = co_await handle->join();
    // The outer check is for the join itself and the inner one for the request; anything other
    // than a failed request shows up as "unexpected".
    texts.push_back(result && !*result ? (*result).error().message() : "unexpected");
  }
  auto incoming = server->take_incoming();
  // The receiver is taken only after both requests have failed, so this sees a closed channel,
  // with no message left in it.
  std::optional<IncomingMessage> message = co_await incoming.recv();
  texts.push_back(message ? "message" : "incoming ended");
  // Sent after the reader has set ended, so it must fail at the check in request, before anything
  // is written.
  AppServer::Result late = co_await server->request("account/read", Json::object());
  texts.push_back(late ? "answered" : late.error().message());
  co_return texts;
}

TEST(AppServer, OutputEndFailsWaitingAndLaterRequestsAtOnce) {
  async::Runtime rt(2);
  CodexScratch s;
  ScopedEnv silent("VELLICOR_FAKE_CODEX_SILENT", "turn/start");
  ScopedEnv exit("VELLICOR_FAKE_CODEX_EXIT", "thread/start=0");
  auto server = run(rt, start_fake(s.profile));
  ASSERT_TRUE(server) << server.error().message();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(run(rt, two_requests_then_one_more(*server)),
            (std::vector<std::string>{"turn/start: app-server exited", "thread/start: app-server exited",
                                      "incoming ended", "account/read: app-server exited"}));
  // Requests here have the default 60 s limit. Finishing within 30 s shows that the end of the
  // output woke them and not their timers.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
}

// A start can fail through a wrong home, an error answer or silence. Only a wrong home gives the
// isolation kind, and a home reported as empty counts as wrong too. In each case the simulator
// must end although the caller gets no server to shut down.
TEST(AppServer, FailedStartsEndTheProcess) {
  const struct {
    const char* name;
    const char* value;
    std::string expected;  // empty: the reported home with the Isolation text
    bool isolation;
    // Only the silent case waits out its deadline; the others answer, and a loaded machine
    // (sanitizers, two cores) can take longer than a short deadline to start the simulator.
    std::chrono::milliseconds timeout = 30s;
  } cases[] = {
      {"VELLICOR_FAKE_CODEX_HOME", "/elsewhere/codex",
       "Codex reported CODEX_HOME /elsewhere/codex, not this profile's directory.", true},
      {"VELLICOR_FAKE_CODEX_HOME", "-", "Codex reported CODEX_HOME , not this profile's directory.", true},
      {"VELLICOR_FAKE_CODEX_FAIL", "initialize=not today", "initialize: not today", false},
      {"VELLICOR_FAKE_CODEX_SILENT", "initialize", "initialize: timed out", false, 200ms},
  };
  async::Runtime rt(2);
  for (const auto& c : cases) {
    // A deadline shorter than the simulator's own start can pass before it has written its
    // process id; such a try shows nothing of the end, so it is made again with a longer one.
    for (auto timeout = c.timeout;; timeout *= 4) {
      CodexScratch s;
      ScopedEnv knob(c.name, c.value);
      auto server = run(rt, start_fake(s.profile, {.request_timeout = timeout}));
      ASSERT_FALSE(server) << c.value;
      // The error must be right on each try, including those that are repeated for lack of a
      // process id.
      EXPECT_EQ(server.error().message(), c.expected);
      EXPECT_EQ(server.error().kind() == AppServerError::Kind::isolation, c.isolation) << c.value;
      auto pid = s.fake_pid();
      if (!pid && timeout < 30s) continue;
      ASSERT_TRUE(pid) << c.value;
      // Polls because start returns as soon as it has dropped the server, without waiting for the
      // process to be gone.
      EXPECT_TRUE(eventually([&] { return process_ended(*pid); })) << c.value;
      break;
    }
  }
}

TEST(AppServer, IsolationErrorHasItsDebugForm) {
  EXPECT_EQ(AppServerError::isolation("Codex reported CODEX_HOME /x, not this profile's directory.").debug_text(),
            "Isolation(\"Codex reported CODEX_HOME /x, not this profile's directory.\")");
}

// The spawn itself fails here, so no handshake takes place and the system's error text reaches the
// caller unchanged, with no method name in front.
TEST(AppServer, MissingProgramFailsWithTheSystemText) {
  async::Runtime rt(2);
  CodexScratch s;
  auto server = run(rt, AppServer::start(s.dir / "no-such-codex", s.profile));
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().message(), "No such file or directory");
}

// Messages that arrive while the two requests wait are held in the channel and read afterwards. A
// failed request gives an empty list, which the caller's size check reports.
asio::awaitable<std::vector<IncomingMessage>> first_turn_messages(AppServerPtr server, std::size_t count) {
  auto incoming = server->take_incoming();
  AppServer::Result thread = co_await server->request("thread/start", Json::object());
  AppServer::Result turn = co_await server->request("turn/start", Json::object());
  std::vector<IncomingMessage> out;
  if (!thread || !turn) co_return out;
  while (out.size() < count) {
    std::optional<IncomingMessage> message = co_await incoming.recv();
    if (!message) break;
    out.push_back(std::move(*message));
  }
  co_return out;
}

TEST(AppServer, HandsOverNotificationsRequestsAndErrorLines) {
  async::Runtime rt(2);
  CodexScratch s;
  // The first two lines must leave no trace: one is not JSON, and the other answers id 9, which no
  // request has used. That leaves three messages: a notification, a request and a stderr line.
  ScopedEnv script("VELLICOR_FAKE_CODEX_SCRIPT",
                   s.script("send not json at all\n"
                            "send {\"id\":9,\"result\":{}}\n"
                            "send {\"method\":\"turn/started\",\"params\":{\"turn\":{\"id\":\"$TURN\"}}}\n"
                            "send {\"id\":\"r1\",\"method\":\"item/tool/call\"}\n"
                            "stderr  a warning, as it stands \n"
                            "hang\n")
                       .string());
  auto server = run(rt, start_fake(s.profile));
  ASSERT_TRUE(server) << server.error().message();
  // Stops after three messages instead of waiting for the end of the output, which may not come
  // while the simulator hangs.
  auto messages = run(rt, first_turn_messages(*server, 3));
  ASSERT_EQ(messages.size(), 3u);
  std::vector<IncomingMessage> stdout_messages;
  // Stdout and stderr are separate streams, so the stderr line may land anywhere among the others.
  // It is checked on its own, and only the order of the stdout messages is compared.
  for (auto& m : messages) {
    if (auto* line = std::get_if<CodexStderr>(&m)) {
      // The first space after the script word is a separator; the second one and the trailing one
      // belong to the text and must survive.
      EXPECT_EQ(line->text, " a warning, as it stands ");
    } else {
      stdout_messages.push_back(m);
    }
  }
  // The string id "r1" is kept as it is, and a request without params is handed over with null
  // params.
  EXPECT_EQ(stdout_messages, (std::vector<IncomingMessage>{
                                 CodexNotification{"turn/started", Json{{"turn", {{"id", "turn-1"}}}}},
                                 CodexRequest{"item/tool/call", "r1", Json()},
                             }));
}

}  // namespace
}  // namespace vellicor::codex
