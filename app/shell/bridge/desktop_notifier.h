#pragma once
// The desktop's side of notifications, as the event bridge uses it, and the bridge's two steps
// that raise them. Nothing here fails: a notification that cannot be shown (no daemon, no bus) is
// dropped, and the event is forwarded all the same.

#include "app/shell/bridge/desktop_notification.h"
#include "core/records/approval.h"
#include "core/records/event.h"

namespace vellicor::shell {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Whether the main window has the keyboard focus; false when there is no window. Any thread;
  // answers without waiting for the main thread.
  virtual bool window_has_focus() = 0;
  // Asks for the user's attention on the main window, without waiting; nothing without a window.
  virtual void request_attention() = 0;
  // Hands the notification on towards the notification daemon without waiting for it; an event
  // emitted after this call reaches the page only once the notification went to the daemon. A
  // click on it presents the main window and emits its open event.
  virtual void show_notification(const DesktopNotification& notification) = 0;
};

// A new approval: the user's attention on the window, and a notification.
void show_approval_toast(DesktopNotifier& notifier, const records::Approval& approval);
// An agent's notice: a notification unless the window has the focus (the page tells the user then).
void show_notice_toast(DesktopNotifier& notifier, const records::SupervisorEvent::AgentNotice& notice);

}  // namespace vellicor::shell
