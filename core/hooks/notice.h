#pragma once
// Agent notices: Claude Code's Notification and Stop hooks and the Codex notify payload.

#include <optional>
#include <string>
#include <string_view>

namespace vellicor::hooks {

struct Notice {
  std::string kind;  // "waiting" or "finished"
  std::optional<std::string> message;

  bool operator==(const Notice&) const = default;
};

// Codex turn-complete messages are cut to this many characters, with no mark.
inline constexpr std::size_t kTurnMessageChars = 140;

// The notice a body announces, or nothing (not JSON, not an object, another event).
std::optional<Notice> read_notice(std::string_view body);

}  // namespace vellicor::hooks
