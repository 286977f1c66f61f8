// Codex's notify program against the app's real hook server.

#include "tools/vellicor-brain-mcp/notify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "core/base/ids.h"
#include "core/hooks/hook_server.h"
#include "core/os/fd.h"
#include "tools/vellicor-brain-mcp/test_mcp_client.h"

namespace vellicor::brain_mcp {

using approvals::ApprovalRegistry;
using records::event_channel;
using records::EventReceiver;
using records::EventSender;
using records::SupervisorEvent;

namespace {

using namespace std::chrono_literals;

// Runs a real hook server with one registered session and keeps the receiving end of its event
// channel, so a test can see whether a notice got through. Since server_ is declared after
// events_, the server is destroyed before the receiver.
class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = event_channel();
    events_.emplace(std::move(rx));
    // The sender is copied here and moved into the server on the next line; the other order would
    // hand the registry a moved-from sender.
    auto approvals = std::make_shared<ApprovalRegistry>(std::optional<EventSender>(tx));
    auto started = hooks::HookServer::start(approvals, std::optional<EventSender>(std::move(tx)), {.linger = 50ms});
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    // Posts for "s1" are accepted with this token only. The title "Fix login" and the name "Shop"
    // come back in the notice that the first test expects.
    server_->register_session("s1", hooks::HookSession{token_, {"Fix login", "codex", "shop", "Shop", "Work"}});
  }

  // Runs the built program as Codex does, with the token in its environment; gives its exit code.
  int run_notify(const std::string& address, const std::string& payload, std::optional<std::string> token,
                 std::vector<std::string> extra_env = {}) {
    // The child gets this process's environment without the token, so that a token set on the
    // developer's machine cannot slip into a run that is meant to have none.
    auto env = os::Environment::current();
    env.remove("VELLICOR_HOOK_TOKEN");
    if (token) env.set("VELLICOR_HOOK_TOKEN", *token);
    for (const auto& entry : extra_env) {
      const auto name = os::Environment::name_of(entry);
      env.set(name, std::string_view(entry).substr(name.size() + 1));
    }
    auto process = testing::LineProcess::start(VELLICOR_BRAIN_MCP, {"--notify", address, payload}, env);
    EXPECT_TRUE(process.has_value());
    if (!process) return -1;
    // A program that has not ended after ten seconds gives -1, which no test takes for success.
    const auto code = process->finish(10s);
    // The first line of standard output and all the error output are kept together, so one
    // comparison with an empty string covers both.
    output_ = process->read_line(100ms).value_or("") + process->error_output();
    return code.value_or(-1);
  }

  std::optional<SupervisorEvent> next_event(std::chrono::milliseconds timeout) {
    auto event = events_->recv_for(timeout);
    if (!event) return std::nullopt;
    return std::move(*event);
  }

  std::string token_ = new_hook_token();
  std::optional<EventReceiver> events_;
  std::unique_ptr<hooks::HookServer> server_;
  std::string output_;
};

TEST_F(NotifyTest, ACodexTurnCompletePayloadBecomesAnAgentNotice) {
  const std::string message(500, 'm');
  const std::string payload = dump_compact(Json{{"type", "agent-turn-complete"},
                                                {"thread-id", "t1"},
                                                {"turn-id", "u1"},
                                                {"input-messages", Json::array({"fix it"})},
                                                {"last-assistant-message", message}});
  // A proxy in the environment must not be used for the loopback post.
  EXPECT_EQ(
      run_notify(server_->notice_url("s1"), payload, token_,
                 {"http_proxy=http://127.0.0.1:1", "HTTP_PROXY=http://127.0.0.1:1", "ALL_PROXY=http://127.0.0.1:1"}),
      0);
  // The exit code is 0 even when the post fails, so only the event proves delivery. Had the proxy
  // settings been followed, the post would have gone to port 1 and no event would come.
  const auto event = next_event(10s);
  ASSERT_TRUE(event.has_value());
  const auto* notice = event->get_if<SupervisorEvent::AgentNotice>();
  ASSERT_NE(notice, nullptr) << event->type();
  // The message had 500 characters and the notice carries the first 140.
  EXPECT_EQ(*notice, (SupervisorEvent::AgentNotice{"s1", "Fix login", "Shop", "finished", std::string(140, 'm')}));
  EXPECT_EQ(output_, "");  // nothing printed, the token least of all
}

TEST_F(NotifyTest, AWrongTokenGets403AndTheProgramStillExitsZero) {
  const std::string payload = R"({"type":"agent-turn-complete","last-assistant-message":"done"})";
  // post_notice is called directly here because the program does not show the status it got.
  auto status = post_notice({server_->notice_url("s1"), payload, new_hook_token()});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 403);
  status = post_notice({server_->notice_url("s1"), payload, std::nullopt});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 403);

  EXPECT_EQ(run_notify(server_->notice_url("s1"), payload, new_hook_token()), 0);
  EXPECT_EQ(run_notify(server_->notice_url("s1"), payload, std::nullopt), 0);
  // This covers all four posts above. The wait is short because a passing test always sits through
  // the whole of it.
  EXPECT_FALSE(next_event(300ms).has_value());
}

TEST_F(NotifyTest, OnlyLoopbackHttpAddressesAreUsed) {
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:8080/agent/notice/s1", true},
      {"http://[::1]:8080/agent/notice/s1", true},
      {"https://127.0.0.1:8080/agent/notice/s1", false},
      {"http://localhost:8080/agent/notice/s1", false},
      {"http://10.0.0.1:8080/agent/notice/s1", false},
      {"http://127.0.0.1.example.com/agent/notice/s1", false},
      {"http://user@127.0.0.1:8080/agent/notice/s1", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8080/agent/notice/s1", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(is_loopback_http_address(address), allowed) << address;
  const auto refused = post_notice({"http://10.0.0.1:9/agent/notice/s1", "{}", token_});
  ASSERT_FALSE(refused.has_value());
  // This exact text comes from the address check, which runs before any connection is tried.
  EXPECT_EQ(refused.error(), "not a loopback http address");
}

TEST_F(NotifyTest, FailuresEndWithinTheTimeLimitAndExitZero) {
  // A listener that never accepts: the post waits for a reply that never comes.
  os::UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, so the kernel picks a free one at bind, and getsockname below reads back
  // which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening is enough for a client to connect, since the kernel completes the handshake without
  // an accept. The post therefore gets past connecting and sending and spends its time waiting for
  // the reply.
  ASSERT_EQ(::listen(silent.get(), 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/agent/notice/s1";

  const auto started = std::chrono::steady_clock::now();
  const auto timed_out = post_notice({silent_url, "{}", token_, 300ms});
  EXPECT_FALSE(timed_out.has_value());
  // The bound is far above the 300 ms limit, so a busy machine does not fail the test while an
  // endless wait still would.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "it waited past its time limit";

  EXPECT_EQ(run_notify("http://127.0.0.1:1/agent/notice/s1", "{}", token_), 0);  // nothing listens
  EXPECT_EQ(run_notify("http://192.0.2.1/agent/notice/s1", "{}", token_), 0);    // refused: not loopback
  auto process = testing::LineProcess::start(VELLICOR_BRAIN_MCP, {"--notify"});
  ASSERT_TRUE(process.has_value());
  // The options cannot be parsed here, and main still returns 0 because the first argument is
  // "--notify".
  EXPECT_EQ(process->finish(), 0);  // even without an address
}

// A server on 127.0.0.1 that takes one request and answers it with `head` followed by `filler` bytes,
// sent a mebibyte at a time (never held whole), until they are all sent or the client has gone.
class OneReplyServer {
 public:
  // The socket is listening and port_ is set before the thread starts, so url() is right as soon
  // as the object exists and a client can connect at once. The checks are EXPECT because gtest's
  // ASSERT macros return from the function, which a constructor does not allow.
  OneReplyServer(std::string head, std::size_t filler) : head_(std::move(head)), filler_(filler) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    EXPECT_EQ(::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread uses the members, so it must end before they go. The timeouts in serve() keep a
  // client that never comes or stops responding from blocking this join forever.
  ~OneReplyServer() { thread_.join(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/agent/notice/s1"; }

 private:
  void serve() {
    pollfd waiting{listener_.get(), POLLIN, 0};
    // Polling first puts a limit of 20 seconds on the wait, which a plain accept would not have.
    if (::poll(&waiting, 1, 20'000) != 1) return;
    const os::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    // The limit applies to each single recv or send, not to the whole exchange.
    const timeval limit{20, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The whole request: its head, then the body its Content-Length announces.
    std::string request;
    char buffer[4096];
    // The request is complete once it holds the head, the four bytes of the blank line and the
    // body. With the head ending at 120 and a Content-Length of 64, that is 120 + 4 + 64 = 188
    // bytes. The number starts 16 characters after the match, the length of "Content-Length: ".
    // Reading it all matters because closing a socket with unread input can reset the connection
    // and lose the reply.
    for (;;) {
      const auto end = request.find("\r\n\r\n");
      const auto length_at = request.find("Content-Length: ");
      if (end != std::string::npos && length_at != std::string::npos &&
          request.size() >= end + 4 + std::stoul(request.substr(length_at + 16))) {
        break;
      }
      const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      // Zero means that the client closed its side, a negative value an error or the timeout;
      // either way no reply is sent.
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    if (!send_all(client.get(), head_)) return;
    const std::string chunk(std::size_t{1} << 20, 'x');
    // The last piece is cut to what remains, and a filler of 0 sends nothing. For 200 MiB the loop
    // runs 200 times with the same 1 MiB chunk.
    for (std::size_t sent = 0; sent < filler_; sent += chunk.size()) {
      if (!send_all(client.get(), std::string_view(chunk).substr(0, std::min(chunk.size(), filler_ - sent)))) return;
    }
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // A send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // turns writing to a client that has gone into an error; without it SIGPIPE would end the
      // test process.
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string head_;
  std::size_t filler_;
  os::UniqueFd listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port_ = 0;
  std::thread thread_;
};

struct Ended {
  int status = 0;     // as waitpid gives it
  long peak_kib = 0;  // the largest resident set the program had
};

// Runs the notify program as Codex does and waits for it, with its resource use. The child starts as
// a copy of this process until its exec, so its peak counts this process's resident set as well: it
// is judged against the peak of a run that read nothing.
Ended run_notify_measured(const std::string& address, const std::string& token) {
  const std::string payload = R"({"type":"agent-turn-complete","last-assistant-message":"done"})";
  const std::string token_entry = "VELLICOR_HOOK_TOKEN=" + token;
  const char* args[] = {VELLICOR_BRAIN_MCP, "--notify", address.c_str(), payload.c_str(), nullptr};
  // The child sees just these two entries, so proxy settings or a token from the test's own
  // environment cannot affect the measurement.
  const char* env[] = {"PATH=/usr/bin:/bin", token_entry.c_str(), nullptr};
  pid_t pid = 0;
  Ended ended;
  if (::posix_spawn(&pid, VELLICOR_BRAIN_MCP, nullptr, nullptr, const_cast<char**>(args), const_cast<char**>(env)) !=
      0) {
    // The failure has to be recorded here, because the zeros returned would otherwise read as a
    // normal exit with code 0.
    ADD_FAILURE() << "cannot start " << VELLICOR_BRAIN_MCP;
    return ended;
  }
  rusage usage{};
  // A signal can interrupt the wait, which is then simply repeated. wait4 reports the usage of
  // this one child, whereas getrusage would give the largest peak among all children so far.
  while (::wait4(pid, &ended.status, 0, &usage) < 0 && errno == EINTR) {
  }
  ended.peak_kib = usage.ru_maxrss;
  return ended;
}

TEST(NotifyProgram, ExitsZeroAndReadsLittleWhateverTheServerAnswers) {
  // This is 209,715,200 bytes. A program that kept all of it would grow by about 204,800 KiB, far
  // beyond the 16,384 KiB allowed below.
  constexpr std::size_t k200MB = std::size_t{200} << 20;
  constexpr long kMaxGrowthKib = 16 * 1024;
  long baseline_kib = 0;
  {
    // This server takes the request and closes without a byte in return, so the run does
    // everything but read a reply. The block makes the server's thread end before the cases start.
    OneReplyServer server("", 0);
    baseline_kib = run_notify_measured(server.url(), new_hook_token()).peak_kib;
  }
  // The text that is not HTTP is given with its length of 10 because it holds a zero byte, at
  // which a plain C string would end. In the last case the filler has no line break, so the header
  // line goes on for as long as the client reads.
  const struct {
    const char* name;
    std::string head;
    std::size_t filler;
  } cases[] = {
      {"a status that is not a number", "HTTP/1.1 abc Nope\r\nContent-Length: 0\r\n\r\n", 0},
      {"a status cut short", "HTTP/1.1 2", 0},
      {"not HTTP", std::string("\x01\xff\0 hello\n", 10), 0},
      {"nothing at all", "", 0},
      {"a body of 200 MB", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(k200MB) + "\r\n\r\n", k200MB},
      {"a head of 200 MB", "HTTP/1.1 200 OK\r\nX-Filler: ", k200MB},
  };
  for (const auto& c : cases) {
    // Each case needs a server of its own, since one serves a single connection. When the client
    // stops reading early and closes, the server's next send fails and its thread ends.
    OneReplyServer server(c.head, c.filler);
    const Ended ended = run_notify_measured(server.url(), new_hook_token());
    std::cout << "notify program against " << c.name << ": status " << ended.status << ", peak " << ended.peak_kib
              << " KiB (a run that read nothing: " << baseline_kib << " KiB)\n";
    // The exit code only means something after a normal exit, so a death by signal is checked
    // first and named.
    EXPECT_TRUE(WIFEXITED(ended.status)) << c.name << ": ended by signal " << WTERMSIG(ended.status);
    EXPECT_EQ(WEXITSTATUS(ended.status), 0) << c.name;
    EXPECT_LT(ended.peak_kib, baseline_kib + kMaxGrowthKib) << c.name;
  }
}

}  // namespace
}  // namespace vellicor::brain_mcp
