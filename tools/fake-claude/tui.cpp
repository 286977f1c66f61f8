/*
 * Runs a line-by-line echo loop on the terminal and reports its waiting and replying to the hooks
 * of a settings file. Each post finishes before the loop goes on, so a slow hook delays the next
 * prompt.
 */
#include "tools/fake-claude/tui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "core/base/json.h"
#include "tools/fake-claude/hook_client.h"
#include "tools/fake-claude/knobs.h"

namespace fake_claude {

namespace {

void notify(const std::string& settings, const char* event, const vellicor::Json& body) {
  if (settings.empty()) return;
  // The outcome of the post is dropped, so a failing hook does not stop the session.
  if (auto hook = read_hook(settings, event)) post_hook(*hook, body);
}

// Appends the size of the terminal it was started in to FILE, as `stty size` prints it.
void record_size(const std::string& file) {
  winsize size{};
  std::ofstream out(file, std::ios::app);
  // Asks standard input, so redirected input records "no terminal"; a terminal of 24 rows and 80
  // columns gives "24 80".
  if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) {
    out << "no terminal\n";
    return;
  }
  out << size.ws_row << ' ' << size.ws_col << '\n';
}

}  // namespace

int run_tui(const std::string& settings) {
  if (const auto file = knob("VELLICOR_FAKE_SIZE_FILE")) record_size(*file);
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
