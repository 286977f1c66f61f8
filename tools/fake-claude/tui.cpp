#include "tools/fake-claude/tui.h"

#include <iostream>

#include "core/base/json.h"
#include "tools/fake-claude/hook_client.h"

namespace fake_claude {

namespace {

void notify(const std::string& settings, const char* event, const vellicor::Json& body) {
  if (settings.empty()) return;
  if (auto hook = read_hook(settings, event)) post_hook(*hook, body);
}

}  // namespace

int run_tui(const std::string& settings) {
  std::cout << "fake-claude (simulated Claude Code). Type a message; Ctrl-D ends." << std::endl;
  notify(settings, "Notification",
         {{"hook_event_name", "Notification"}, {"message", "Claude is waiting for your input"}});
  std::string line;
  while (std::cout << "> " << std::flush, std::getline(std::cin, line)) {
    std::cout << "You said: " << line << std::endl;
    notify(settings, "Stop", {{"hook_event_name", "Stop"}});
  }
  return 0;
}

}  // namespace fake_claude
