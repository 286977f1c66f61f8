#pragma once
// `fake-claude --tui [--settings file]`: a tiny interactive mode for terminals. It echoes every
// line typed; with a settings file it posts Notification when it waits and Stop after each reply
// to the notice hooks named there.

#include <string>

namespace fake_claude {

int run_tui(const std::string& settings);

}  // namespace fake_claude
