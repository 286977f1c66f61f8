// Test helper: `terminal_probe host` opens a terminal running `sleep 1000`, prints the child's pid
// and waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/terminal/registry.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "host") != 0) return 2;
  vellicor::terminal::TerminalRegistry registry;
  vellicor::terminal::TerminalSpec spec;
  spec.id = "hosted";
  spec.program = "sleep";
  spec.args = {"1000"};
  const auto info = registry.open(spec, [](vellicor::terminal::TerminalEvent) {});
  if (!info || !info->pid) return 1;
  std::printf("%u\n", *info->pid);
  std::fflush(stdout);
  for (;;) ::pause();
}
