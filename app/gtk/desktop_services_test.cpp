#include "app/gtk/desktop_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/bridge/event_bridge.h"
#include "core/async/runtime.h"
#include "core/testing/kit.h"
#include "core/testing/notification_daemon.h"

namespace vellicor::gtk {

using records::Approval;
using records::SessionStatus;
using records::SupervisorEvent;

namespace {

using namespace std::chrono_literals;
using vellicor::testing::pump_until;
using vellicor::testing::RecordingDaemon;
using vellicor::testing::send_mark;
using vellicor::testing::SessionBus;

// The page: keeps every event in arrival order and, for each, sends a mark to the daemon over the
// connection the notifications use, so the daemon's trace shows what had been handed to it before.
class RecordingPage : public shell::AppEvents, public shell::ChannelTransport {
 public:
  bool emit(std::string_view, std::string payload_json) override {
    std::lock_guard lock(m_);
    send_mark(std::to_string(payloads_.size()));
    payloads_.push_back(std::move(payload_json));
    return true;
  }
  bool send(std::uint64_t, std::uint32_t, std::string) override { return true; }

  std::vector<std::string> payloads() const {
    std::lock_guard lock(m_);
    return payloads_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> payloads_;
};

Approval approval_number(int i) {
  Approval a;
  a.id = "ap-" + std::to_string(i);
  a.request.session_id = "s1";
  a.request.requester.agent_name = "agent-" + std::to_string(i);
  a.request.requester.project_name = "Demo";
  a.request.title = "Run";
  a.request.requester.profile_label = "Work";
  a.request.action = "ls";
  return a;
}

std::ptrdiff_t position(const std::vector<std::string>& trace, const std::string& entry) {
  const auto found = std::find(trace.begin(), trace.end(), entry);
  return found == trace.end() ? -1 : found - trace.begin();
}

// A daemon that answers no notification until the test lets it: the bridge's events all reach the
// page, in order, while every answer is still held back, each approval's event only after its
// notification went to the daemon, and the runtime's workers serve other work meanwhile.
TEST(DesktopServices, ASlowDaemonDelaysNoEventAndEveryEventFollowsItsNotification) {
  ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
  RecordingDaemon daemon;
  ASSERT_TRUE(daemon.serving());
  daemon.hold_answers("Notify");
  auto page = std::make_shared<RecordingPage>();
  auto services = std::make_shared<DesktopServices>(page, page);

  async::Runtime rt(2);
  auto [tx, rx] = records::event_channel();
  auto bridge = async::spawn(rt, shell::forward_events(std::move(rx), services));
  constexpr int kEvents = 100;
  std::vector<std::string> expected;
  for (int i = 0; i < kEvents; ++i) {
    const SupervisorEvent event =
        i % 2 == 0 ? SupervisorEvent{SupervisorEvent::ApprovalAdded{approval_number(i)}}
                   : SupervisorEvent{SupervisorEvent::Status{"s1", SessionStatus::running, std::to_string(i)}};
    expected.push_back(shell::event_payload(event));
    tx.send(event);
  }
  // Other work on the runtime (a command, say) is served while the daemon sits on its answers.
  auto other = async::spawn(rt, []() -> asio::awaitable<int> { co_return 7; }());

  ASSERT_TRUE(pump_until([&] { return page->payloads().size() == kEvents && other.is_finished(); }, 20s))
      << page->payloads().size() << " events reached the page";
  EXPECT_EQ(daemon.answered(), 0);
  EXPECT_EQ(page->payloads(), expected);

  ASSERT_TRUE(pump_until([&] { return daemon.trace().size() == kEvents + kEvents / 2; }, 20s));
  const std::vector<std::string> trace = daemon.trace();
  for (int i = 0; i < kEvents; ++i) {
    SCOPED_TRACE(i);
    const std::ptrdiff_t mark = position(trace, "mark " + std::to_string(i));
    ASSERT_GE(mark, 0);
    if (i > 0) {
      EXPECT_LT(position(trace, "mark " + std::to_string(i - 1)), mark);
    }
    if (i % 2 == 0) {
      const std::ptrdiff_t notified = position(trace, "notify agent-" + std::to_string(i) + " needs you · Demo");
      ASSERT_GE(notified, 0);
      EXPECT_LT(notified, mark) << "the event reached the page before its notification went to the daemon";
    }
  }
  // The daemon's answers come only now; nothing waited for them.
  daemon.release_answers();
  EXPECT_TRUE(pump_until([&] { return daemon.answered() == kEvents / 2; }, 20s));
  { auto gone = std::move(tx); }
  EXPECT_TRUE(pump_until([&] { return bridge.is_finished(); }));
}

}  // namespace
}  // namespace vellicor::gtk
