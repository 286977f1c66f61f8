#pragma once
// `fake-claude -p --input-format stream-json --output-format stream-json --verbose ...`: the
// headless print mode, one JSON event per output line, one user message per input line.

#include <string>
#include <vector>

namespace fake_claude {

struct PrintOptions {
  std::string settings;                    // --settings
  std::string mcp_config;                  // --mcp-config
  std::vector<std::string> allowed_tools;  // --allowedTools (patterns, a final * matches any rest)
};

int run_print_mode(const PrintOptions& options);

}  // namespace fake_claude
