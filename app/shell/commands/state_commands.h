#pragma once
// The state and query commands and the page's own: `snapshot`, `brain`, `output`, `resources`,
// `ui_ready`, `open_url`.

#include "app/shell/commands/command_dispatcher.h"

namespace vellicor::shell {

inline constexpr std::uint64_t kOutputPageMax = 2000;
inline constexpr std::int64_t kBrainListLimit = 100;

// The snapshot record's JSON text, its six members in declared order; the brain's error text when
// the projects cannot be read. Each session also carries "worktree": its worktree folder once a
// start has made it, else null.
std::expected<std::string, std::string> snapshot_text(const AppState& state);

void add_state_commands(CommandTable& table);

}  // namespace vellicor::shell
