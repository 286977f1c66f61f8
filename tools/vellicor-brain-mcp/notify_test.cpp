// Codex's notify program against the app's real hook server.

#include "tools/vellicor-brain-mcp/notify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = event_channel();
    events_.emplace(std::move(rx));
    auto approvals = std::make_shared<ApprovalRegistry>(std::optional<EventSender>(tx));
    auto started = hooks::HookServer::start(approvals, std::optional<EventSender>(std::move(tx)), {.linger = 50ms});
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    server_->register_session("s1", hooks::HookSession{token_, {"Fix login", "codex", "shop", "Shop", "Work"}});
  }

  // Runs the built program as Codex does, with the token in its environment; gives its exit code.
  int run_notify(const std::string& address, const std::string& payload, std::optional<std::string> token,
                 std::vector<std::string> extra_env = {}) {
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
    const auto code = process->finish(10s);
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
  const auto event = next_event(10s);
  ASSERT_TRUE(event.has_value());
  const auto* notice = event->get_if<SupervisorEvent::AgentNotice>();
  ASSERT_NE(notice, nullptr) << event->type();
  EXPECT_EQ(*notice, (SupervisorEvent::AgentNotice{"s1", "Fix login", "Shop", "finished", std::string(140, 'm')}));
  EXPECT_EQ(output_, "");  // nothing printed, the token least of all
}

TEST_F(NotifyTest, AWrongTokenGets403AndTheProgramStillExitsZero) {
  const std::string payload = R"({"type":"agent-turn-complete","last-assistant-message":"done"})";
  auto status = post_notice({server_->notice_url("s1"), payload, new_hook_token()});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 403);
  status = post_notice({server_->notice_url("s1"), payload, std::nullopt});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 403);

  EXPECT_EQ(run_notify(server_->notice_url("s1"), payload, new_hook_token()), 0);
  EXPECT_EQ(run_notify(server_->notice_url("s1"), payload, std::nullopt), 0);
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
  EXPECT_EQ(refused.error(), "not a loopback http address");
}

TEST_F(NotifyTest, FailuresEndWithinTheTimeLimitAndExitZero) {
  // A listener that never accepts: the post waits for a reply that never comes.
  os::UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent.get(), 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/agent/notice/s1";

  const auto started = std::chrono::steady_clock::now();
  const auto timed_out = post_notice({silent_url, "{}", token_, 300ms});
  EXPECT_FALSE(timed_out.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  EXPECT_EQ(run_notify("http://127.0.0.1:1/agent/notice/s1", "{}", token_), 0);  // nothing listens
  EXPECT_EQ(run_notify("http://192.0.2.1/agent/notice/s1", "{}", token_), 0);    // refused: not loopback
  auto process = testing::LineProcess::start(VELLICOR_BRAIN_MCP, {"--notify"});
  ASSERT_TRUE(process.has_value());
  EXPECT_EQ(process->finish(), 0);  // even without an address
}

}  // namespace
}  // namespace vellicor::brain_mcp
