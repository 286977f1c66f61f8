#pragma once
// Desktop notifications through the freedesktop notification service on the session bus, without
// ever waiting for the daemon.
//
// Notifications are handed to the daemon on the main thread, one after another in the order they
// were shown; nobody waits for its answers. `after_shown` runs work once every notification shown
// before it has been handed over, so that an event reaches the page only after the notification
// about it went to the daemon. The daemon's capabilities are asked once (again only while no daemon
// answers): bodies are escaped where it interprets markup and sent as they are where it does not.
// Each notification carries a "default" action: a click runs `on_click` on the main thread with the
// notification's open event and payload. Without a session bus or a daemon nothing is shown and
// nothing fails.

#include <functional>
#include <memory>
#include <string>

#include "app/shell/bridge/desktop_notification.h"

namespace vellicor::gtk {

class Notifier {
 public:
  using OnClick = std::function<void(const std::string& event, const std::string& payload)>;

  // Main thread: starts connecting to the session bus and asking the daemon's capabilities.
  // `on_click` is called only while the notifier lives.
  explicit Notifier(OnClick on_click);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Any thread, never waits: queues the notification for the main thread.
  void show(shell::DesktopNotification notification);
  // Any thread, never waits: runs `then` once every notification shown before has been handed to
  // the daemon (or dropped): at once on this thread when none is still queued, else on the main
  // thread.
  void after_shown(std::function<void()> then);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vellicor::gtk
