/*
 * Runs the notifier against a recording daemon on a real session bus and compares what the daemon
 * received and which clicks came back. Notifications are shown from a worker thread while the test
 * thread pumps the main context, which drives both the queue and the D-Bus completions. Being
 * handed over is not the same as having arrived, so the tests wait separately for the daemon's
 * records, its answers or the click log before they compare.
 */
#include "app/gtk/notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/testing/kit.h"
#include "core/testing/notification_daemon.h"

namespace vellicor::gtk {

using records::Approval;

namespace {

using namespace std::chrono_literals;
using vellicor::testing::pump_until;
using vellicor::testing::RecordingDaemon;
using vellicor::testing::ScopedEnv;
using vellicor::testing::ScratchDir;
using vellicor::testing::SessionBus;

// Shows from a thread of its own, as the event bridge does, and serves the daemon on this thread
// until the notification has been handed over (or dropped).
void show_from_worker(Notifier& notifier, const shell::DesktopNotification& n) {
  // Atomic because the callback runs on the worker when nothing is pending and on the pumping
  // thread otherwise.
  std::atomic<bool> handed = false;
  std::thread worker([&] {
    notifier.show(n);
    notifier.after_shown([&] { handed = true; });
  });
  // Joining before pumping cannot deadlock, since neither call made by the worker waits for the
  // main thread.
  worker.join();
  EXPECT_TRUE(pump_until([&] { return handed.load(); })) << "the notification was never handed over";
}

using Click = std::pair<std::string, std::string>;

// The callback captures `this`, so the log must outlive the notifier and stay where it is; the
// tests declare it first for that reason.
struct ClickLog {
  std::vector<Click> clicks;
  std::vector<std::thread::id> threads;
  Notifier::OnClick callback() {
    return [this](const std::string& event, const std::string& payload) {
      clicks.emplace_back(event, payload);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// The fixed fields give the constant parts of the expected texts: "Demo" ends the summary, and
// "Run" and "Work" form the first body line, "Run · Work".
Approval approval_of(std::string id, std::string agent, std::string action) {
  Approval approval;
  approval.id = std::move(id);
  approval.request.requester.agent_name = std::move(agent);
  approval.request.requester.project_name = "Demo";
  approval.request.title = "Run";
  approval.request.requester.profile_label = "Work";
  approval.request.action = std::move(action);
  return approval;
}

// `times` counts pieces and not bytes: 140 times "é" is 280 bytes in UTF-8, which tells a limit in
// characters from one in bytes.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A notifier with a recording daemon on the bus.
class NotifierWithDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
    recording_.emplace();
    ASSERT_TRUE(recording_->serving());
    // Made last, so that its first capabilities question finds the daemon already serving.
    notifier_.emplace(log.callback());
  }

  RecordingDaemon& daemon() { return *recording_; }
  Notifier& notifier() { return *notifier_; }

  ClickLog log;

 private:
  // Made once the bus is up: the notifier looks for it when made.
  std::optional<RecordingDaemon> recording_;
  // Declared last and so destroyed first, while the daemon and the click log still exist.
  std::optional<Notifier> notifier_;
};

TEST_F(NotifierWithDaemon, TheDaemonGetsTitlesLiterallyAndBodiesEscapedWithTheDefaultAction) {
  const std::string e140 = repeat("é", 140);
  struct Case {
    shell::DesktopNotification shown;
    std::string summary, body;
  };
  // The markup in the first title and the "&" in the last must arrive unchanged, while the first
  // body is escaped. The two notices differ in the case of "finished" and get different summaries.
  // The last body loses its 141st character without the "…" that the approval gets.
  const std::vector<Case> cases = {
      {shell::approval_notification(approval_of("ap-7", "<b>Fixer</b>", "echo <i>&</i>")),
       "<b>Fixer</b> needs you · Demo", "Run · Work\necho &lt;i&gt;&amp;&lt;/i&gt;"},
      // 140 two-byte characters stay whole; the 141st is cut with the mark.
      {shell::approval_notification(approval_of("ap-8", "Fixer", e140)), "Fixer needs you · Demo",
       "Run · Work\n" + e140},
      {shell::approval_notification(approval_of("ap-9", "Fixer", e140 + "ü")), "Fixer needs you · Demo",
       "Run · Work\n" + e140 + "…"},
      {shell::notice_notification({"s9", "Fixer", "Demo", "finished", std::nullopt}), "Fixer finished · Demo",
       "Open its terminal to see the result."},
      {shell::notice_notification({"s10", "A&B", "Demo", "Finished", repeat("ß", 141)}),
       "A&B is waiting for you · Demo", repeat("ß", 140)},
  };
  // One at a time, each handed over before the next is shown, so `got[i]` can be compared with
  // `cases[i]`.
  for (const Case& c : cases) show_from_worker(notifier(), c.shown);

  ASSERT_TRUE(pump_until([&] { return daemon().received().size() == cases.size(); }));
  const auto got = daemon().received();
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].summary);
    EXPECT_EQ(got[i].app_name, "dev.vellicor.desktop");
    EXPECT_EQ(got[i].desktop_entry, "dev.vellicor.desktop");
    EXPECT_EQ(got[i].summary, cases[i].summary);
    EXPECT_EQ(got[i].body, cases[i].body);
    // One action, "default", with its label.
    EXPECT_EQ(got[i].actions, (std::vector<std::string>{"default", "Open"}));
  }
  EXPECT_TRUE(log.clicks.empty());
}

TEST_F(NotifierWithDaemon, AClickRunsTheOpenEventOfThatNotificationOnTheMainContextsThread) {
  show_from_worker(notifier(), shell::approval_notification(approval_of("ap-7", "Fixer", "ls")));
  show_from_worker(notifier(), shell::notice_notification({"s9", "Fixer", "Demo", "finished", std::nullopt}));
  // Waits for answers and not just receipts, because a click target is filed only when the reply
  // brings the daemon's id.
  ASSERT_TRUE(pump_until([&] { return daemon().answered() == 2; }));
  const auto got = daemon().received();
  ASSERT_EQ(got.size(), 2u);

  // Clicked in the reverse of the order shown, so a notifier that matched clicks by order and not
  // by id would fail.
  daemon().click(got[1].id);
  ASSERT_TRUE(pump_until([&] { return log.clicks.size() == 1; }));
  daemon().click(got[0].id);
  ASSERT_TRUE(pump_until([&] { return log.clicks.size() == 2; }));
  EXPECT_EQ(log.clicks[0], Click("vellicor://open-agent", R"({"id":"s9"})"));
  EXPECT_EQ(log.clicks[1], Click("vellicor://open-approval", R"({"id":"ap-7"})"));
  for (const auto& thread : log.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  // A click on an id the daemon never gave us opens nothing: signals arrive in order, so the next
  // click is the next one seen.
  daemon().click(999);
  // A second click on the same notification opens it again, because its target is kept until the
  // daemon reports it closed.
  daemon().click(got[1].id);
  ASSERT_TRUE(pump_until([&] { return log.clicks.size() == 3; }));
  EXPECT_EQ(log.clicks[2], Click("vellicor://open-agent", R"({"id":"s9"})"));
}

TEST(Notifier, WithABusButNoDaemonNothingIsShownAndNothingFails) {
  ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
  ClickLog log;
  Notifier notifier(log.callback());
  // With no daemon, this notification asks for the capabilities again, gets no answer and is sent
  // in vain; the work behind it must still run.
  show_from_worker(notifier, shell::notice_notification({"s1", "A", "B", "waiting", "hi"}));
  // A daemon that starts later gets the next notification.
  RecordingDaemon daemon;
  ASSERT_TRUE(daemon.serving());
  // The earlier failure makes this notification ask once more before it is sent. The answer turns
  // escaping on, so "a & b" arrives as "a &amp; b".
  show_from_worker(notifier, shell::notice_notification({"s2", "A", "B", "waiting", "a & b"}));
  // Exactly one: the notification sent before the daemon existed is not delivered late.
  ASSERT_TRUE(pump_until([&] { return daemon.received().size() == 1; }));
  EXPECT_EQ(daemon.received()[0].body, "a &amp; b") << "the daemon that came later was asked what it reads";
}

// The body goes as markup only to a daemon that says it reads markup; to any other it goes as it is,
// so that "&" is not shown as "&amp;".
TEST(Notifier, BodiesAreEscapedOnlyForADaemonThatReadsMarkup) {
  ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
  const struct {
    std::vector<std::string> capabilities;
    std::string body;
  } cases[] = {
      {{"actions", "body", "body-markup"}, "Run · Work\ncat a &amp;&amp; echo &lt;done&gt;"},
      {{"actions", "body"}, "Run · Work\ncat a && echo <done>"},
      {{}, "Run · Work\ncat a && echo <done>"},
  };
  // Each case needs a new notifier, because one that got an answer does not ask again. The
  // capabilities are set before it is made, so that its first question sees them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RecordingDaemon daemon;
    ASSERT_TRUE(daemon.serving());
    daemon.set_capabilities(c.capabilities);
    ClickLog log;
    Notifier notifier(log.callback());
    show_from_worker(notifier, shell::approval_notification(approval_of("ap-1", "Fixer", "cat a && echo <done>")));
    ASSERT_TRUE(pump_until([&] { return daemon.received().size() == 1; }));
    EXPECT_EQ(daemon.received()[0].body, c.body);
    EXPECT_EQ(daemon.received()[0].summary, "Fixer needs you · Demo");
  }
}

TEST(Notifier, WithoutASessionBusNoBusIsStartedAndNothingFails) {
  ScratchDir dir;
  // Both variables are overridden because GLib can find a session bus through the address or
  // through a socket in the runtime directory.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "none").string());
  ClickLog log;
  Notifier notifier(log.callback());
  // Passes only if the queue keeps moving without a bus: the notification is dropped and the work
  // behind it still runs.
  show_from_worker(notifier, shell::notice_notification({"s1", "A", "B", "waiting", "hi"}));
  EXPECT_TRUE(log.clicks.empty());
}

}  // namespace
}  // namespace vellicor::gtk
