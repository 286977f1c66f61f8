#pragma once
// How long the brain's texts may be. The brain MCP server refuses longer arguments; since an agent
// can also write the file directly, every text read from it is cut to kMaxTextBytes as well, so
// one hostile agent cannot make what the others and the app read grow without bound.

#include <cstddef>
#include <optional>
#include <string>

namespace vellicor::brain {

inline constexpr std::size_t kMaxTextBytes = 16 * 1024;  // bodies, summaries, details, questions, notes
inline constexpr std::size_t kMaxNameBytes = 256;        // kinds, agent names, branches, commits
inline constexpr std::size_t kMaxPathBytes = 4096;       // worktree folders

// The text cut back to kMaxTextBytes at a character boundary, with "…" appended, when it is longer.
std::string capped_text(std::string text);
std::optional<std::string> capped_text(std::optional<std::string> text);

}  // namespace vellicor::brain
