#pragma once
// Which road a hook request takes and for which session, read from the raw request target.

#include <optional>
#include <string>
#include <string_view>

namespace vellicor::hooks {

enum class Road { notice, permission };

inline constexpr std::string_view kNoticePrefix = "/agent/notice/";
inline constexpr std::string_view kPermissionPrefix = "/claude/permission/";

struct Route {
  Road road;
  std::string session_id;  // the rest of the target, unaltered (no decoding, query text included)
};

// A POST whose target begins with one of the two prefixes and names a session; otherwise nothing.
std::optional<Route> route_of(std::string_view method, std::string_view target);

}  // namespace vellicor::hooks
