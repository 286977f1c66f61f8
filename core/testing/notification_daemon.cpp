/*
 * Starts a private dbus-daemon and serves a recording notification object on it. The first
 * SessionBus::get() spawns the daemon, publishes its address in the environment and opens the
 * connection that RecordingDaemon then borrows. Calls arrive in on_call, which records them under
 * the mutex and wraps each reply in an Answer; send() delivers it at once, or release_answers()
 * does so later. SessionBus::get() has to run before the process first uses its shared session
 * connection, because GIO picks the address at that moment.
 */
#include "core/testing/notification_daemon.h"

#include <cstdlib>

#include "core/os/fd.h"
#include "core/os/spawner.h"
#include "core/testing/processes.h"

namespace vellicor::testing {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

SessionBus& SessionBus::get() {
  // Constructed once, so a failed start is not retried: later callers get the same object with a
  // null connection.
  static SessionBus bus;
  return bus;
}

SessionBus::SessionBus() {
  // dir_ is declared before daemon_ and so destroyed after it, which keeps the socket's folder in
  // place until the child handle is gone.
  const auto config = dir_ / "bus.conf";
  write_file(config, "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                         "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                         "</busconfig>");
  auto out = os::make_pipe();
  if (!out) return;
  os::SpawnRequest request;
  request.program = "dbus-daemon";
  // --nofork keeps the spawned process itself as the daemon, and --print-address=1 writes the
  // address to descriptor 1, which is the pipe.
  request.args = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
  request.stdout_fd = out->write.get();
  auto daemon = os::spawn(request);
  // While this process holds a write end, the pipe never reaches end of file, and reading from a
  // daemon that died early would block.
  out->write.reset();
  if (!daemon) return;
  daemon_ = std::move(*daemon);
  // The address is the first line; end of file means the daemon did not start.
  address_ = read_line(out->read.get());
  if (address_.empty()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  // A connection separate from the process's shared one, so calls made on the shared one really
  // travel over the bus to reach the object served here.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

namespace {

// A call to the bus itself about the well-known `name`; its numeric answer (0 when none came).
std::uint32_t ask_bus(GDBusConnection* bus, const char* method, GVariant* args) {
  if (bus == nullptr) return 0;
  // A reply of a type other than (u) counts as an error, so reply is null then too and the result
  // stays 0.
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  std::uint32_t result = 0;
  if (reply != nullptr) g_variant_get(reply, "(u)", &result);
  return result;
}

}  // namespace

unsigned SessionBus::serve(const char* name, const char* path, const char* xml, GDBusInterfaceMethodCallFunc on_call,
                           gpointer self) {
  if (connection_ == nullptr) return 0;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name finds
  // the object behind it.
  const unsigned registration =
      g_dbus_connection_register_object(connection_, path, node->interfaces[0], &vtable, self, nullptr, nullptr);
  // A second object with the same path and interface on this connection ends here, before the name
  // is touched.
  if (registration == 0) return 0;
  // Flag 4: fail instead of queueing when the name is taken; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
  if (ask_bus(connection_, "RequestName", g_variant_new("(su)", name, 4u)) == 1) return registration;
  // Every answer but 1, including the 0 of a failed call, withdraws the object, so a nonzero
  // result means that both object and name are in place.
  g_dbus_connection_unregister_object(connection_, registration);
  return 0;
}

void SessionBus::stop_serving(const char* name, unsigned registration) {
  // 0 is what serve() gives on failure; returning here keeps a daemon that never served from
  // releasing a name that another one holds.
  if (registration == 0) return;
  ask_bus(connection_, "ReleaseName", g_variant_new("(s)", name));
  g_dbus_connection_unregister_object(connection_, registration);
}

RecordingDaemon::RecordingDaemon() : bus_(SessionBus::get().connection()) {
  // GIO checks incoming arguments against these signatures before on_call runs, so a change here
  // needs the matching change in its format strings.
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
      "<method name='Mark'><arg type='s' direction='in'/></method>"
      "</interface></node>";
  registration_ = SessionBus::get().serve(kService, kPath, kXml, &RecordingDaemon::on_call, this);
}

RecordingDaemon::~RecordingDaemon() {
  // Callers still waiting get their replies, and the held Answer objects are freed, before the
  // object is withdrawn.
  release_answers();
  SessionBus::get().stop_serving(kService, registration_);
}

void RecordingDaemon::click(std::uint32_t id) {
  g_dbus_connection_emit_signal(bus_, nullptr, kPath, kService, "ActionInvoked", g_variant_new("(us)", id, "default"),
                                nullptr);
  // Emitting only queues the signal; the flush writes it out before click() returns.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

std::vector<RecordingDaemon::Received> RecordingDaemon::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void RecordingDaemon::set_capabilities(std::vector<std::string> capabilities) {
  std::lock_guard lock(mutex_);
  capabilities_ = std::move(capabilities);
}

void RecordingDaemon::hold_answers(std::string method) {
  std::lock_guard lock(mutex_);
  held_method_ = std::move(method);
}

int RecordingDaemon::answered() const { return answered_.load(); }

std::vector<std::string> RecordingDaemon::trace() const {
  std::lock_guard lock(mutex_);
  return trace_;
}

// Allocated in on_call and deleted in send(). The value stays null for methods without a result,
// such as Mark.
struct RecordingDaemon::Answer {
  GDBusMethodInvocation* invocation;
  GVariant* value;  // floating or null
  bool counted;     // a Notify call's answer
};

void RecordingDaemon::send(Answer* answer) {
  // Takes over the invocation and the floating value, so neither may be used afterwards.
  g_dbus_method_invocation_return_value(answer->invocation, answer->value);
  if (answer->counted) ++answered_;
  delete answer;
}

void RecordingDaemon::release_answers() {
  std::vector<Answer*> held;
  {
    // Clearing the name and taking the list under one lock leaves no call stranded: it is either
    // in the list or sees the cleared name and is answered at once.
    std::lock_guard lock(mutex_);
    held_method_.clear();
    held.swap(held_);
  }
  for (Answer* answer : held) send(answer);
}

void RecordingDaemon::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* me = static_cast<RecordingDaemon*>(self);
  const std::string name = method;
  GVariant* answer = nullptr;
  bool counted = false;
  if (name == "GetCapabilities") {
    std::vector<const char*> caps;
    {
      // The array borrows pointers into capabilities_, so the lock must last until g_variant_new
      // has copied the strings.
      std::lock_guard lock(me->mutex_);
      for (const auto& c : me->capabilities_) caps.push_back(c.c_str());
      caps.push_back(nullptr);
      answer = g_variant_new("(^as)", caps.data());
    }
  } else if (name == "GetServerInformation") {
    answer = g_variant_new("(ssss)", "test", "test", "1", "1.2");
  } else if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    std::int32_t timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The &s strings are borrowed from parameters, while the iterator and the hints are owned here
    // and released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    Received r{app, summary, body, "", {}, 0};
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) r.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    // The string belongs to hints, so it is copied before the unref.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
    g_variant_unref(hints);
    {
      std::lock_guard lock(me->mutex_);
      // Ids count from 1, so the third call gets 3. A call that replaces an earlier notification
      // gets a new id as well.
      r.id = static_cast<std::uint32_t>(me->received_.size() + 1);
      me->received_.push_back(r);
      me->trace_.push_back("notify " + r.summary);
    }
    answer = g_variant_new("(u)", r.id);
    counted = true;
  } else if (name == "Mark") {
    const char* label = nullptr;
    g_variant_get(parameters, "(&s)", &label);
    // This lock ends with the branch; the mutex is not recursive and is taken again below.
    std::lock_guard lock(me->mutex_);
    me->trace_.push_back(std::string("mark ") + label);
  }
  auto* reply = new Answer{invocation, answer, counted};
  {
    std::lock_guard lock(me->mutex_);
    if (name == me->held_method_) {
      me->held_.push_back(reply);
      return;
    }
  }
  me->send(reply);
}

void send_mark(const std::string& label) {
  // Gives the process's shared connection, the one on which the order against other calls is kept.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  g_dbus_connection_call(bus, kService, kPath, kService, "Mark", g_variant_new("(s)", label.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace vellicor::testing
