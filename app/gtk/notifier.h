#pragma once
// Desktop notifications through the freedesktop notification service (libnotify). Each one carries
// a "default" action: a click runs `on_click` on the main thread with the notification's open event
// and payload. Without a session bus or a notification daemon nothing is shown and nothing fails.

#include <functional>
#include <string>

#include "app/shell/desktop_notification.h"

namespace vellicor::gtk {

class Notifier {
 public:
  using OnClick = std::function<void(const std::string& event, const std::string& payload)>;

  // Main thread, before any notification. `on_click` must outlive every notification shown.
  explicit Notifier(OnClick on_click);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Any thread (one at a time): returns once the daemon has the notification or it failed.
  void show(const shell::DesktopNotification& notification);

 private:
  OnClick on_click_;
  bool enabled_ = false;
};

}  // namespace vellicor::gtk
