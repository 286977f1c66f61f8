/*
 * Sorts the page's calls by name and its addresses by prefix, with plain case-sensitive text
 * comparison and no parsing or decoding.
 */
#include "app/shell/bridge/ipc_permissions.h"

#include "app/shell/setup/app_config.h"
#include "app/shell/wire/text_template.h"

namespace vellicor::shell {

IpcRoute route_call(std::string_view name) {
  if (name == "plugin:dialog|open") return IpcRoute::dialog_open;
  // Has to follow the exact match above, which shares this prefix and would otherwise be refused
  // too.
  if (name.starts_with("plugin:")) return IpcRoute::refused;
  return IpcRoute::command;
}

bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string call_refused(std::string_view name) { return fill("Command {} not allowed", {name}); }

}  // namespace vellicor::shell
