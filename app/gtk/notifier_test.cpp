#include "app/gtk/notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/os/fd.h"
#include "core/os/spawner.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::gtk {
namespace {

using namespace std::chrono_literals;
using vellicor::testing::ScopedEnv;
using vellicor::testing::ScratchDir;

constexpr auto kWait = 20s;
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A private session bus (no service activation) for the whole test program, started on first use and
// ended with the program (it runs in a job). The bus library keeps one session connection per
// process, so every test talks to this one bus.
class TestBus {
 public:
  static TestBus& get() {
    static TestBus bus;
    return bus;
  }

  bool up() const { return connection_ != nullptr; }
  const std::string& address() const { return address_; }
  GDBusConnection* connection() const { return connection_; }

 private:
  TestBus() {
    const auto config = dir_ / "bus.conf";
    testing::write_file(config,
                        "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                            "</busconfig>");
    auto out = os::make_pipe();
    if (!out) return;
    os::SpawnRequest request;
    request.program = "dbus-daemon";
    request.args = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
    request.stdout_fd = out->write.get();
    auto daemon = os::spawn(request);
    out->write.reset();
    if (!daemon) return;
    daemon_ = std::move(*daemon);
    // The address is the first line; end of file means the daemon did not start.
    address_ = testing::read_line(out->read.get());
    if (address_.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  ScratchDir dir_;
  os::ChildProcess daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

// A notification daemon on the test bus that records what it receives and can report a click. It
// holds the service's name while it lives; its calls are served on the default main context.
class RecordingDaemon {
 public:
  struct Received {
    std::string app_name, summary, body, desktop_entry;
    std::vector<std::string> actions;
    std::uint32_t id = 0;
  };

  RecordingDaemon() : bus_(TestBus::get().connection()) {
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface></node>";
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&RecordingDaemon::on_call, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    // Flag 4: fail instead of queueing when the name is taken.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kService, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    std::uint32_t result = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &result);
    serving_ = registration_ != 0 && result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  }

  ~RecordingDaemon() {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", kService), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  }

  bool serving() const { return serving_; }

  // The user clicks the notification's body: the daemon reports its default action.
  void click(std::uint32_t id) {
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kService, "ActionInvoked", g_variant_new("(us)", id, "default"),
                                  nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<RecordingDaemon*>(self);
    const std::string name = method;
    if (name == "GetCapabilities") {
      const char* caps[] = {"actions", "body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    } else if (name == "Notify") {
      const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      std::uint32_t replaces = 0;
      std::int32_t timeout = 0;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Received r{app, summary, body, "", {}, 0};
      const char* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) r.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const char* entry = nullptr;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
      g_variant_unref(hints);
      {
        std::lock_guard lock(me->mutex_);
        r.id = static_cast<std::uint32_t>(me->received_.size() + 1);
        me->received_.push_back(r);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", r.id));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusConnection* bus_;
  unsigned registration_ = 0;
  bool serving_ = false;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// Runs the default main context (where the daemon's calls and the clicks are served, as in the
// program, whose main thread runs it) until `done` holds.
template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds timeout = kWait) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Shows from a thread of its own, as the event bridge does, while this thread serves the daemon.
void show_from_worker(Notifier& notifier, const shell::DesktopNotification& n) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    notifier.show(n);
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); })) << "show did not return";
  worker.join();
}

using Click = std::pair<std::string, std::string>;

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

Approval approval_of(std::string id, std::string agent, std::string action) {
  Approval approval;
  approval.id = std::move(id);
  approval.request.agent_name = std::move(agent);
  approval.request.project_name = "Demo";
  approval.request.title = "Run";
  approval.request.profile_label = "Work";
  approval.request.action = std::move(action);
  return approval;
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A notifier with a recording daemon on the bus.
class NotifierWithDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestBus::get().up()) << "dbus-daemon did not start";
    recording_.emplace();
    ASSERT_TRUE(recording_->serving());
    notifier_.emplace(log.callback());
  }

  RecordingDaemon& daemon() { return *recording_; }
  Notifier& notifier() { return *notifier_; }

  ClickLog log;

 private:
  // Made once the bus is up: the notifier looks for it when made.
  std::optional<RecordingDaemon> recording_;
  std::optional<Notifier> notifier_;
};

TEST_F(NotifierWithDaemon, TheDaemonGetsTitlesLiterallyAndBodiesEscapedWithTheDefaultAction) {
  const std::string e140 = repeat("é", 140);
  struct Case {
    shell::DesktopNotification shown;
    std::string summary, body;
  };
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
  for (const Case& c : cases) show_from_worker(notifier(), c.shown);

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
  const auto got = daemon().received();
  ASSERT_EQ(got.size(), 2u);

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
  daemon().click(got[1].id);
  ASSERT_TRUE(pump_until([&] { return log.clicks.size() == 3; }));
  EXPECT_EQ(log.clicks[2], Click("vellicor://open-agent", R"({"id":"s9"})"));
}

TEST(Notifier, WithABusButNoDaemonNothingIsShownAndNothingFails) {
  ASSERT_TRUE(TestBus::get().up()) << "dbus-daemon did not start";
  ClickLog log;
  Notifier notifier(log.callback());
  show_from_worker(notifier, shell::notice_notification({"s1", "A", "B", "waiting", "hi"}));
  // A daemon that starts later gets the next notification.
  RecordingDaemon daemon;
  ASSERT_TRUE(daemon.serving());
  show_from_worker(notifier, shell::notice_notification({"s2", "A", "B", "waiting", "again"}));
  const auto got = daemon.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "again");
}

TEST(Notifier, WithoutASessionBusNoBusIsStartedAndNothingFails) {
  ScratchDir dir;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "none").string());
  ClickLog log;
  Notifier notifier(log.callback());
  show_from_worker(notifier, shell::notice_notification({"s1", "A", "B", "waiting", "hi"}));
  EXPECT_TRUE(log.clicks.empty());
}

}  // namespace
}  // namespace vellicor::gtk
