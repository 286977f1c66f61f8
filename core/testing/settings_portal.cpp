/*
 * Serves the desktop's settings interface on the session bus with one setting, for code that reads
 * the colour scheme and follows its changes. Calls reach on_call(), which records them and builds
 * the reply; answer() queues it in held_, and release_answers() sends the queue, at once unless
 * hold_answers() is in force. set_color_scheme() stores the value for later reads and then signals
 * it. Without a bus connection nothing is registered and serving() stays false.
 */
#include "core/testing/settings_portal.h"

#include <string_view>

#include "core/testing/notification_daemon.h"

namespace vellicor::testing {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr std::string_view kAppearanceSpace = "org.freedesktop.appearance";

}  // namespace

SettingsPortal::SettingsPortal(std::uint32_t color_scheme, Methods methods)
    : bus_(SessionBus::get().connection()), methods_(methods), color_scheme_(color_scheme) {
  if (bus_ == nullptr) return;
  static const char* kXml =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "</interface></node>";
  // `this` comes back to on_call() as `self`, so the object has to stay at its address until
  // stop_serving().
  registration_ = SessionBus::get().serve(kPortalName, kPortalObject, kXml, &SettingsPortal::on_call, this);
}

SettingsPortal::~SettingsPortal() {
  if (bus_ == nullptr) return;
  // Held calls are answered before the name goes; otherwise their callers would wait for their
  // timeout.
  release_answers();
  SessionBus::get().stop_serving(kPortalName, registration_);
}

void SettingsPortal::set_color_scheme(std::uint32_t value) {
  color_scheme_ = value;
  signal(std::string(kAppearanceSpace), "color-scheme", g_variant_new_uint32(value));
}

void SettingsPortal::signal(const std::string& space, const std::string& key, GVariant* value) {
  g_dbus_connection_emit_signal(bus_, nullptr, kPortalObject, kSettings, "SettingChanged",
                                g_variant_new("(ssv)", space.c_str(), key.c_str(), value), nullptr);
  // Emitting only queues the signal; the flush blocks until it is written to the bus.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void SettingsPortal::hold_answers() { holding_ = true; }

void SettingsPortal::release_answers() {
  holding_ = false;
  // Returning a value or an error uses up the invocation, so held_ is cleared afterwards and no
  // call is answered twice.
  for (auto& [invocation, value] : held_) {
    if (value != nullptr) {
      g_dbus_method_invocation_return_value(invocation, value);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
    }
  }
  held_.clear();
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void SettingsPortal::answer(GDBusMethodInvocation* invocation, GVariant* value) {
  // Immediate answers pass through the queue too, which keeps one order for all of them. A null
  // value stands for an unknown setting and becomes the NotFound error.
  held_.emplace_back(invocation, value);
  if (!holding_) release_answers();
}

void SettingsPortal::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* me = static_cast<SettingsPortal*>(self);
  const std::string name = method;
  // Recorded before any decision, so a refused call counts as well: a client that falls back under
  // Methods::read leaves "ReadOne", "Read".
  me->asked_.push_back(name);
  if (name == "ReadOne" && me->methods_ == Methods::read) {
    // Goes out directly, not through answer(), so hold_answers() does not delay it.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "No such method \"ReadOne\"");
    return;
  }
  const char* space = nullptr;
  const char* key = nullptr;
  // "&s" borrows the strings from `parameters`, so they are not freed here and must not outlive
  // it.
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (space != kAppearanceSpace || std::string_view(key) != "color-scheme") {
    me->answer(invocation, nullptr);
    return;
  }
  // The value is fixed when the call arrives: an answer held across set_color_scheme() still
  // carries the old one.
  GVariant* value = g_variant_new_uint32(me->color_scheme_);
  // The "(v)" below adds one variant for both methods, so for 1 ReadOne returns (<uint32 1>) and
  // Read (<<uint32 1>>).
  if (name == "Read") value = g_variant_new_variant(value);
  me->answer(invocation, g_variant_new("(v)", value));
}

}  // namespace vellicor::testing
