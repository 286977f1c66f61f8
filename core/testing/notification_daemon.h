#pragma once
// Part of the test kit for the desktop host's tests (GUI builds only, it needs GIO): a private session
// bus and, on it, a notification daemon that records what it receives and can report a click.
//
//   SessionBus::get()               the bus, started on first use (dbus-daemon, no service activation)
//                                   and ended with the test program; sets DBUS_SESSION_BUS_ADDRESS;
//                                   serve/stop_serving for the stand-in services on its connection
//   RecordingDaemon daemon;         holds org.freedesktop.Notifications while it lives
//   daemon.received()               every Notify call so far, in order, with the id it answers
//   daemon.click(id)                the user clicks the notification: ActionInvoked(id, "default")
//   daemon.set_capabilities({...})  what GetCapabilities answers (default: actions, body, body-markup)
//   daemon.hold_answers("Notify")   answers that method's calls only once release_answers() is
//                                   called (a daemon slow to answer), in the order they came
//   daemon.answered()               how many Notify calls have had their answer
//   daemon.trace()                  the calls in the order they came: "notify <summary>", "mark <label>"
//   send_mark(label)                a call of the test's own (Mark) on the process's shared session
//                                   connection, without waiting: calls sent before it on that
//                                   connection come before it in the trace
//   pump_until(done, 20s)           runs the default main context, where the daemon is served
//
// The bus library keeps one session connection per process, so a test program uses one bus for all
// its tests.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/os/child.h"
#include "core/testing/kit.h"

namespace vellicor::testing {

class SessionBus {
 public:
  static SessionBus& get();

  bool up() const { return connection_ != nullptr; }
  const std::string& address() const { return address_; }
  GDBusConnection* connection() const { return connection_; }
  // Serves the one interface of the introspection `xml` at `path` with `on_call` (on the default
  // main context) under the well-known `name`, unless another holds that name; the registration,
  // or 0 when it is not served.
  unsigned serve(const char* name, const char* path, const char* xml, GDBusInterfaceMethodCallFunc on_call,
                 gpointer self);
  void stop_serving(const char* name, unsigned registration);

 private:
  SessionBus();

  ScratchDir dir_;
  os::ChildProcess daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

// Its calls are served on the default main context.
class RecordingDaemon {
 public:
  struct Received {
    std::string app_name, summary, body, desktop_entry;
    std::vector<std::string> actions;
    std::uint32_t id = 0;
  };

  RecordingDaemon();
  ~RecordingDaemon();
  RecordingDaemon(const RecordingDaemon&) = delete;
  RecordingDaemon& operator=(const RecordingDaemon&) = delete;

  bool serving() const { return registration_ != 0; }
  void click(std::uint32_t id);
  std::vector<Received> received() const;
  void set_capabilities(std::vector<std::string> capabilities);
  void hold_answers(std::string method);
  void release_answers();
  int answered() const;
  std::vector<std::string> trace() const;

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self);

  GDBusConnection* bus_;
  unsigned registration_ = 0;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::vector<std::string> capabilities_{"actions", "body", "body-markup"};
  // An answer to a call, sent at once or held back until the test releases it.
  struct Answer;
  void send(Answer* answer);

  std::string held_method_;
  std::vector<Answer*> held_;  // in the order the calls came
  std::atomic<int> answered_{0};
  std::vector<std::string> trace_;
};

void send_mark(const std::string& label);

template <typename Predicate>
bool pump_until(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vellicor::testing
