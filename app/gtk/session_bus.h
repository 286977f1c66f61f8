#pragma once
// Whether this process has a session bus to talk to. Without an explicit address the bus library
// would try to launch a bus of its own; a program without one simply does without what the bus
// offers (notifications, the desktop's settings).

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vellicor::gtk {

inline bool has_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ec;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace vellicor::gtk
