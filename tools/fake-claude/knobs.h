#pragma once
// The simulator's test knobs, named VELLICOR_FAKE_*: an environment variable of that name, else the
// member of that name in the script file fake-claude-script.json inside CLAUDE_CONFIG_DIR (a JSON
// object of strings), so a test can script one profile without touching its own environment.

#include <filesystem>
#include <optional>
#include <string>

namespace fake_claude {

// CLAUDE_CONFIG_DIR; an empty value counts as unset.
std::optional<std::filesystem::path> config_dir_setting();

std::optional<std::string> knob(const char* name);

}  // namespace fake_claude
