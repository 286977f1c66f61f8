#pragma once
// Which calls the page may make. The application's own commands go to the dispatcher; of the
// plugin commands only the folder/file picker "plugin:dialog|open" is granted. Message boxes,
// save dialogs and every updater command are refused before any native code runs.

#include <string>
#include <string_view>

namespace vellicor::shell {

enum class IpcRoute { command, dialog_open, refused };

IpcRoute route_call(std::string_view name);

// True for an address of the app origin: "vellicor://localhost" alone or followed by "/", "?" or
// "#" and anything. Calls are accepted, and navigation allowed, only there.
bool is_app_address(std::string_view uri);

// The rejection text of a refused call: "Command <name> not allowed".
std::string call_refused(std::string_view name);

}  // namespace vellicor::shell
