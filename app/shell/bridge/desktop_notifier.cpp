/*
 * Decides when a notification is raised: for every approval, but for a notice only while the user
 * is elsewhere.
 */
#include "app/shell/bridge/desktop_notifier.h"

namespace vellicor::shell {

using records::Approval;
using records::SupervisorEvent;

void show_approval_toast(DesktopNotifier& notifier, const Approval& approval) {
  notifier.request_attention();
  notifier.show_notification(approval_notification(approval));
}

void show_notice_toast(DesktopNotifier& notifier, const SupervisorEvent::AgentNotice& notice) {
  // With no window the focus reads as false, so the notice is still shown.
  if (notifier.window_has_focus()) return;
  notifier.show_notification(notice_notification(notice));
}

}  // namespace vellicor::shell
