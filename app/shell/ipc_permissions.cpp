/*
 * Decides by name how a page's call is handled, and words the refusal.
 */
#include "app/shell/ipc_permissions.h"

#include "app/shell/text_template.h"

namespace vellicor::shell {

IpcRoute route_call(std::string_view name) {
  // Must precede the prefix test, which would refuse this name too.
  if (name == "plugin:dialog|open") return IpcRoute::dialog_open;
  if (name.starts_with("plugin:")) return IpcRoute::refused;
  return IpcRoute::command;
}

std::string call_refused(std::string_view name) { return fill("Command {} not allowed", {name}); }

}  // namespace vellicor::shell
