#include "core/programs/browser.h"

#include "core/os/spawner.h"

namespace vellicor::programs {

namespace {

// Plain http only to this machine: the host must end right after the loopback name, so
// "http://localhost.example.com" or "http://127.0.0.1@example.com" reach no other machine.
bool is_loopback_http(std::string_view url) {
  for (std::string_view prefix : {std::string_view("http://localhost"), std::string_view("http://127.0.0.1")}) {
    if (!url.starts_with(prefix)) continue;
    const std::string_view rest = url.substr(prefix.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
  }
  return false;
}

}  // namespace

bool is_openable_address(std::string_view url) { return url.starts_with("https://") || is_loopback_http(url); }

void open_in_browser(std::string_view url) {
  if (!is_openable_address(url)) return;
  os::SpawnRequest request;
  request.program = "xdg-open";
  request.args = {std::string(url)};
  request.die_with_parent = false;  // the browser it hands over to may outlive us
  if (auto child = os::spawn(request)) child->detach();
}

}  // namespace vellicor::programs
