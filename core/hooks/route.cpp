/*
 * Sorts hook requests by the literal prefix of their target.
 */
#include "core/hooks/route.h"

namespace vellicor::hooks {

std::optional<Route> route_of(std::string_view method, std::string_view target) {
  Route route;
  if (target.starts_with(kNoticePrefix)) {
    route = {Road::notice, std::string(target.substr(kNoticePrefix.size()))};
  } else if (target.starts_with(kPermissionPrefix)) {
    route = {Road::permission, std::string(target.substr(kPermissionPrefix.size()))};
  } else {
    return std::nullopt;
  }
  // The comparison is case-sensitive, so "post" is refused, as is a bare "/agent/notice/", which
  // leaves an empty id.
  if (method != "POST" || route.session_id.empty()) return std::nullopt;
  return route;
}

}  // namespace vellicor::hooks
