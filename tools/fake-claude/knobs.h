#pragma once
// The simulator's test knobs, named VELLICOR_FAKE_*: an environment variable of that name, else the
// member of that name in the script file fake-claude-script.json inside CLAUDE_CONFIG_DIR (a JSON
// object of strings), so a test can script one profile without touching its own environment.

#include <optional>
#include <string>

namespace fake_claude {

std::optional<std::string> knob(const char* name);

}  // namespace fake_claude
