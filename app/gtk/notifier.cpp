/*
 * Queues notifications and follow-up work from other threads and hands them out on the main
 * thread, in queue order, as asynchronous D-Bus calls. A push schedules a drain; the drain stops
 * at a notification while the connection or the GetCapabilities answer is outstanding, and the
 * completion of either starts it again. The Notify reply files the click target under the daemon's
 * id, where ActionInvoked looks it up and NotificationClosed removes it. One mutex guards the
 * queue with its counters and flags, while the bus state and the targets stay on the main thread
 * and need no lock.
 */
#include "app/gtk/notifier.h"

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/gtk/session_bus.h"
#include "app/shell/setup/app_config.h"

namespace vellicor::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// What a click on a shown notification opens.
struct ClickTarget {
  std::string event;
  std::string payload;
};

}  // namespace

// Shared ownership lets D-Bus completions that arrive after the notifier is gone still reach a
// live object; they find `closed` set and do nothing more.
struct Notifier::State : std::enable_shared_from_this<State> {
  struct Item {
    std::optional<shell::DesktopNotification> notification;  // else `then`
    std::function<void()> then;
    bool asked = false;  // the daemon's capabilities were asked again for this notification
  };

  explicit State(OnClick click) : on_click(std::move(click)) {}

  OnClick on_click;

  // Any thread, under `m`.
  std::mutex m;
  std::deque<Item> items;
  // Stays above zero while an item already taken off `items` is being handled, so an empty queue
  // alone does not make after_shown run its work early.
  std::size_t pending = 0;  // items queued or being handled
  bool scheduled = false;
  bool closed = false;

  // Main thread only.
  enum class Bus { connecting, connected, none };
  Bus bus = Bus::connecting;
  GDBusConnection* connection = nullptr;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  bool asking = false;     // GetCapabilities is under way
  bool ask_again = false;  // no daemon answered the last question
  bool markup = false;
  std::map<std::uint32_t, ClickTarget> targets;

  // A reference for a callback's user data.
  gpointer ref() { return new std::shared_ptr<State>(shared_from_this()); }
  static State& of(gpointer data) { return **static_cast<std::shared_ptr<State>*>(data); }
  // Balances one ref(). Idle sources and signal subscriptions call it as their destroy notify;
  // completions of asynchronous calls have no such hook and must call it themselves, after their
  // last use of the state.
  static void unref(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

  bool is_closed() {
    std::lock_guard lock(m);
    return closed;
  }

  void push(Item item) {
    bool wake = false;
    {
      std::lock_guard lock(m);
      if (closed) return;
      items.push_back(std::move(item));
      ++pending;
      // Only the push that turns `scheduled` from false to true adds an idle source, so three
      // pushes in a row lead to one drain.
      wake = !std::exchange(scheduled, true);
    }
    if (wake) schedule_drain();
  }

  void schedule_drain() {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          of(data).drain();
          return G_SOURCE_REMOVE;
        },
        ref(), unref);
  }

  // Main thread: hands over what is queued, in order, until a notification has to wait for the
  // bus or for the daemon's capabilities; their arrival drains again.
  void drain() {
    for (;;) {
      Item item;
      {
        std::lock_guard lock(m);
        // The flag is cleared under the same lock that finds nothing to hand over. A concurrent
        // push therefore either is seen by this loop or finds the flag false and schedules a new
        // drain.
        if (closed || items.empty() || (items.front().notification && !may_send(items.front()))) {
          scheduled = false;
          return;
        }
        item = std::move(items.front());
        items.pop_front();
      }
      if (item.notification) {
        send(*item.notification);
      } else {
        // Runs without the lock, because the work may itself call show or after_shown, which take
        // it.
        item.then();
      }
      std::lock_guard lock(m);
      --pending;
    }
  }

  // Called with `m` held. Starting the capabilities question here is fine because its completion
  // runs from a later main loop iteration and not inside the call. With no bus at all it returns
  // true, so that send can drop the notification and the queue moves on.
  bool may_send(Item& front) {
    if (bus == Bus::connecting || asking) return false;
    // `asked` limits this to one question per notification. With A and B queued and no daemon, A
    // asks, the failure drains again and A goes out unanswered; then B asks once for itself.
    // Without the flag A would ask for ever.
    if (bus == Bus::connected && ask_again && !front.asked) {
      // No daemon answered before; one may have started since.
      front.asked = true;
      ask_capabilities();
      return false;
    }
    return true;
  }

  void connect() {
    if (!has_session_bus()) {
      bus = Bus::none;
      return;
    }
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          State& me = of(data);
          GDBusConnection* got = g_bus_get_finish(result, nullptr);
          // The notifier may have been destroyed while the bus was being looked up; the reference
          // that g_bus_get_finish returned then has no owner and is released here.
          if (me.is_closed()) {
            if (got != nullptr) g_object_unref(got);
          } else {
            me.on_connected(got);
          }
          unref(data);
        },
        ref());
  }

  void on_connected(GDBusConnection* got) {
    if (got == nullptr) {
      bus = Bus::none;
      // Notifications held back while connecting are now dropped by send, and the work queued
      // behind them gets its turn.
      drain();
      return;
    }
    connection = got;
    bus = Bus::connected;
    // Both subscriptions are made before any notification can be sent, so an early click or close
    // is not missed. Each takes a reference of its own, released when it is unsubscribed.
    action_subscription = g_dbus_connection_signal_subscribe(
        connection, kService, kService, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          of(data).on_action(parameters);
        },
        ref(), unref);
    closed_subscription = g_dbus_connection_signal_subscribe(
        connection, kService, kService, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          of(data).on_closed(parameters);
        },
        ref(), unref);
    ask_capabilities();
  }

  void ask_capabilities() {
    asking = true;
    g_dbus_connection_call(
        connection, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          g_autoptr(GError) error = nullptr;
          g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          State& me = of(data);
          if (!me.is_closed()) me.on_capabilities(reply, error);
          unref(data);
        },
        ref());
  }

  void on_capabilities(GVariant* reply, const GError* error) {
    // Must be cleared before the drain below, since may_send holds notifications back while it is
    // set.
    asking = false;
    markup = false;
    ask_again = false;
    if (reply != nullptr) {
      // Only the array is freed here; its strings are borrowed from `reply` and must not be used
      // after it.
      g_autofree const char** caps = nullptr;
      g_variant_get(reply, "(^a&s)", &caps);
      for (const char** c = caps; c != nullptr && *c != nullptr; ++c) {
        if (std::string_view(*c) == "body-markup") markup = true;
      }
    } else {
      // Only a missing daemon calls for another question. After another failure, such as a
      // timeout, bodies go out unescaped and the question is not repeated.
      ask_again = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    }
    drain();
  }

  void send(const shell::DesktopNotification& n) {
    if (bus != Bus::connected) return;
    const std::string app(shell::kAppIdentifier);
    // The title goes out unescaped in both cases; only the body depends on `markup`.
    const std::string body = markup ? shell::escape_markup(n.body) : n.body;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app.c_str()));
    struct Sent {
      gpointer state;
      ClickTarget target;
    };
    // The call queues its message and returns, so calls leave in the order send is made. The
    // variant copies the strings and consumes both builders, so the locals may end here.
    g_dbus_connection_call(
        connection, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", n.title.c_str(), body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* sent = static_cast<Sent*>(data);
          g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          State& me = of(sent->state);
          // Without a reply there is no id to file, so a failed notification leaves no target
          // behind. An id the daemon hands out again takes the newer target.
          if (reply != nullptr && !me.is_closed()) {
            std::uint32_t id = 0;
            g_variant_get(reply, "(u)", &id);
            me.targets.insert_or_assign(id, std::move(sent->target));
          }
          unref(sent->state);
          delete sent;
        },
        new Sent{ref(), ClickTarget{n.open_event, n.open_payload}});
  }

  void on_action(GVariant* parameters) {
    if (is_closed() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    std::uint32_t id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = targets.find(id);
    if (found == targets.end() || std::string_view(action) != "default") return;
    // The notification stays known until the daemon reports it closed; a click may come first.
    const ClickTarget target = found->second;
    on_click(target.event, target.payload);
  }

  void on_closed(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    targets.erase(id);
  }

  // Later pushes are refused and queued work is discarded without running. Calls still under way
  // are not cancelled: they finish against their own references.
  void close() {
    {
      std::lock_guard lock(m);
      closed = true;
      items.clear();
      pending = 0;
    }
    if (connection != nullptr) {
      g_dbus_connection_signal_unsubscribe(connection, action_subscription);
      g_dbus_connection_signal_unsubscribe(connection, closed_subscription);
      g_object_unref(connection);
      connection = nullptr;
    }
  }
};

// Connecting waits until the shared_ptr exists, because ref() uses shared_from_this, which fails
// inside the State constructor.
Notifier::Notifier(OnClick on_click) : state_(std::make_shared<State>(std::move(on_click))) { state_->connect(); }

Notifier::~Notifier() { state_->close(); }

void Notifier::show(shell::DesktopNotification notification) {
  state_->push(State::Item{std::move(notification), {}, false});
}

void Notifier::after_shown(std::function<void()> then) {
  {
    std::lock_guard lock(state_->m);
    // Nothing is queued or being handed over: whatever was shown before has gone to the daemon.
    if (state_->pending != 0 && !state_->closed) {
      state_->items.push_back(State::Item{std::nullopt, std::move(then), false});
      ++state_->pending;
      return;
    }
  }
  // Outside the lock, so that `then` may use the notifier again. This is also the path once the
  // state is closed.
  then();
}

}  // namespace vellicor::gtk
