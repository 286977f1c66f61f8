/*
 * Reads the desktop's colour preference over D-Bus and turns it into GTK's dark theme setting. A
 * watch connects to the session bus, subscribes to changes, then asks for the current value;
 * answer and signals both pass through color_scheme_of before they reach the callback. The shared
 * state carries the flags that settle which of them counts: a signalled change outranks the first
 * answer, and closing silences both. Closing can happen with calls still under way, so each
 * pending callback owns a counted reference to the state.
 */
#include "app/gtk/color_scheme.h"

#include <string_view>
#include <utility>

#include "app/gtk/session_bus.h"

namespace vellicor::gtk {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

}  // namespace

std::optional<ColorScheme> color_scheme_of(GVariant* value) {
  // Takes a reference of its own, so that the loop can release one layer per turn and the caller's
  // value stays untouched. A uint32 2 inside two variants takes two turns and gives prefer_light.
  g_autoptr(GVariant) inner = value == nullptr ? nullptr : g_variant_ref(value);
  while (inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    // The inner value is fetched before its wrapper is released, as the wrapper may hold the last
    // reference to it.
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  if (inner == nullptr || !g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(inner)) {
    case 1: return ColorScheme::prefer_dark;
    case 2: return ColorScheme::prefer_light;
    default: return ColorScheme::no_preference;
  }
}

void apply_color_scheme(GtkSettings* settings, ColorScheme scheme) {
  if (scheme == ColorScheme::no_preference) {
    gtk_settings_reset_property(settings, kPreferDark);
  } else {
    g_object_set(settings, kPreferDark, scheme == ColorScheme::prefer_dark ? TRUE : FALSE, nullptr);
  }
}

// Main thread only. Every callback holds a reference, so the state outlives the calls under way.
struct ColorSchemeWatch::State : std::enable_shared_from_this<State> {
  explicit State(OnChange change) : on_change(std::move(change)) {}

  OnChange on_change;
  // Cancelling a GIO call does not suppress its callback, which still runs with an error, so the
  // callbacks check this flag before they act.
  bool closed = false;
  bool changed = false;     // a change was signalled: the first answer, when it comes, is older
  bool asked_read = false;  // ReadOne was unknown: asked again with Read
  GCancellable* cancellable = g_cancellable_new();
  // Null until the bus has answered; close() takes a non-null value to mean that there is a
  // subscription to remove.
  GDBusConnection* connection = nullptr;
  guint subscription = 0;

  // Puts a shared_ptr on the heap so that it fits a gpointer. Each ref() needs exactly one
  // unref(): the one-shot calls do it at the end of their callback, the subscription through its
  // destroy notify. shared_from_this needs a shared_ptr that already owns the state, so connect()
  // cannot be called from the constructor.
  gpointer ref() { return new std::shared_ptr<State>(shared_from_this()); }
  static State& of(gpointer data) { return **static_cast<std::shared_ptr<State>*>(data); }
  static void unref(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

  ~State() { g_object_unref(cancellable); }

  void connect() {
    if (!has_session_bus()) return;
    g_bus_get(
        G_BUS_TYPE_SESSION, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
          GDBusConnection* got = g_bus_get_finish(result, nullptr);
          State& me = of(data);
          // g_bus_get_finish hands over a reference. A closed state will not run close() again, so
          // the reference is released here instead of being stored.
          if (got != nullptr && me.closed) g_object_unref(got);
          if (got != nullptr && !me.closed) me.on_connected(got);
          unref(data);
        },
        ref());
  }

  void on_connected(GDBusConnection* got) {
    connection = got;
    // Subscribed before asking, so that no change falls between the answer and the subscription.
    subscription = g_dbus_connection_signal_subscribe(
        connection, kPortalService, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          of(data).on_setting_changed(parameters);
        },
        ref(), unref);
    read("ReadOne");
  }

  // ReadOne answers the value itself; portals older than it know only Read.
  void read(const char* method) {
    g_dbus_connection_call(
        connection, kPortalService, kPortalPath, kSettingsInterface, method,
        g_variant_new("(ss)", kAppearance, kColorSchemeKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
        cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          State& me = of(data);
          if (!me.closed) me.on_answer(reply, error);
          unref(data);
        },
        ref());
  }

  void on_answer(GVariant* reply, const GError* error) {
    if (reply == nullptr) {
      // The flag limits the fallback to one try: if Read is unknown too, the watch makes no
      // further request. After any other error it only waits for signals.
      if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) && !asked_read) {
        asked_read = true;
        read("Read");
      }
      return;
    }
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    const auto scheme = color_scheme_of(value);
    if (scheme && !changed) on_change(*scheme);
  }

  void on_setting_changed(GVariant* parameters) {
    // g_variant_get needs a value that matches its format string, so the type is checked first.
    if (closed || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* space = nullptr;
    const char* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    // "&s" lends strings that live as long as `parameters`, while "v" returns a new reference,
    // which the autoptr releases.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (std::string_view(space) != kAppearance || std::string_view(key) != kColorSchemeKey) return;
    const auto scheme = color_scheme_of(value);
    if (!scheme) return;
    // Set only once the value has proved readable, so a signal with, say, a string as its value
    // does not make on_answer drop a good answer.
    changed = true;
    on_change(*scheme);
  }

  void close() {
    closed = true;
    g_cancellable_cancel(cancellable);
    if (connection != nullptr) {
      // Unsubscribing also leads to the release of the subscription's reference to this state. The
      // watch still holds its own until its destructor body has finished, so the state survives
      // this call.
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      g_object_unref(connection);
      connection = nullptr;
    }
  }
};

ColorSchemeWatch::ColorSchemeWatch(OnChange on_change) : state_(std::make_shared<State>(std::move(on_change))) {
  state_->connect();
}

ColorSchemeWatch::~ColorSchemeWatch() { state_->close(); }

}  // namespace vellicor::gtk
