#pragma once
// `fake-claude auth status|login|logout`: the sign-in of the folder named by CLAUDE_CONFIG_DIR.
// Signed in means that folder holds .credentials.json. Without CLAUDE_CONFIG_DIR they refuse (exit
// code 2), so that the real Claude Code's ~/.claude is never read or changed.

#include <string_view>

namespace fake_claude {

int run_auth(std::string_view command);

}  // namespace fake_claude
