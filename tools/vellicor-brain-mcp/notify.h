#pragma once
// Codex's notify program: after each turn Codex runs `vellicor-brain-mcp --notify <address>
// <payload>`, and the payload goes to the app's hook server as an agent notice.
//
// Only plain http to the loopback address is allowed (127.0.0.1 or [::1]); proxies from the
// environment are never used, redirects never followed, and the post has a short time limit: connecting
// and sending give up after it, and the reply is awaited only until it has passed since the start. Of
// the reply only the first 16 KiB are read, whatever the server sends.
// The token travels only in the "X-Vellicor-Token" header and is never printed.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor::brain_mcp {

inline constexpr std::chrono::milliseconds kNoticeTimeLimit{3000};

struct NoticePost {
  std::string address;
  std::string payload;               // sent as it is, with "Content-Type: application/json"
  std::optional<std::string> token;  // VELLICOR_HOOK_TOKEN; without one no token header is sent
  std::chrono::milliseconds time_limit = kNoticeTimeLimit;
};

// True for "http://127.0.0.1:<port>/…" and "http://[::1]:<port>/…".
bool is_loopback_http_address(std::string_view address);

// The HTTP status of the reply, or why there was none; never throws.
std::expected<long, std::string> post_notice(const NoticePost& post);

}  // namespace vellicor::brain_mcp
