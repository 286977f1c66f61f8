#include "app/gtk/notifier.h"

#include <libnotify/notify.h>

#include <cstdlib>
#include <filesystem>

#include "app/shell/app_config.h"

namespace vellicor::gtk {

namespace {

struct ClickTarget {
  const Notifier::OnClick* on_click;
  std::string event;
  std::string payload;
};

// Without an explicit session bus the bus library would try to launch one of its own; a program
// without a bus simply shows no notifications.
bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ec;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

void on_default_action(NotifyNotification*, char*, gpointer data) {
  const auto* target = static_cast<ClickTarget*>(data);
  (*target->on_click)(target->event, target->payload);
}

}  // namespace

Notifier::Notifier(OnClick on_click) : on_click_(std::move(on_click)) {
  enabled_ = has_session_bus() && notify_init(std::string(shell::kAppIdentifier).c_str());
}

Notifier::~Notifier() {
  if (enabled_) notify_uninit();
}

void Notifier::show(const shell::DesktopNotification& notification) {
  if (!enabled_) return;
  NotifyNotification* n = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(std::string(shell::kAppIdentifier).c_str()));
  notify_notification_add_action(n, "default", "Open", on_default_action,
                                 new ClickTarget{&on_click_, notification.open_event, notification.open_payload},
                                 [](gpointer data) { delete static_cast<ClickTarget*>(data); });
  // The notification lives until the daemon reports it closed; its click may come before that.
  g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }),
                   nullptr);
  g_autoptr(GError) error = nullptr;
  if (!notify_notification_show(n, &error)) g_object_unref(n);
}

}  // namespace vellicor::gtk
