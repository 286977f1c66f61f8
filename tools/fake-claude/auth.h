#pragma once
// `fake-claude auth status|login|logout`: the sign-in of the folder named by CLAUDE_CONFIG_DIR
// (else ~/.claude). Signed in means that folder holds .credentials.json.

#include <string_view>

namespace fake_claude {

int run_auth(std::string_view command);

}  // namespace fake_claude
