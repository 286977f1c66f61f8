#include "core/programs/browser.h"

#include "core/os/spawner.h"

namespace vellicor {

bool is_openable_address(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://localhost") || url.starts_with("http://127.0.0.1");
}

void open_in_browser(std::string_view url) {
  if (!is_openable_address(url)) return;
  os::SpawnRequest request;
  request.program = "xdg-open";
  request.args = {std::string(url)};
  request.die_with_parent = false;  // the browser it hands over to may outlive us
  if (auto child = os::spawn(request)) child->detach();
}

}  // namespace vellicor
