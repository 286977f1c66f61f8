/*
 * Checks route_of against a table of methods and raw targets. Accepted rows give the road and the
 * session id, and refused rows give no road.
 */
#include "core/hooks/route.h"

#include <gtest/gtest.h>

namespace vellicor::hooks {
namespace {

TEST(Route, TakesTheSessionIdFromTheRawTarget) {
  const struct {
    const char* method;
    const char* target;
    std::optional<Road> road;
    const char* session_id;
  } cases[] = {
      {"POST", "/agent/notice/abc", Road::notice, "abc"},
      {"POST", "/claude/permission/abc", Road::permission, "abc"},
      {"POST", "/agent/notice/a%2Fb?x=1", Road::notice, "a%2Fb?x=1"},
      {"POST", "/agent/notice//claude/permission/x", Road::notice, "/claude/permission/x"},
      {"POST", "/agent/notice/", std::nullopt, ""},
      {"POST", "/claude/permission/", std::nullopt, ""},
      {"GET", "/agent/notice/abc", std::nullopt, ""},
      {"post", "/agent/notice/abc", std::nullopt, ""},
      {"POST", "/agent/notice", std::nullopt, ""},
      {"POST", "/Agent/notice/abc", std::nullopt, ""},
      {"POST", "http://127.0.0.1/agent/notice/abc", std::nullopt, ""},
      {"POST", "/other", std::nullopt, ""},
  };
  // The row with a second prefix inside its target shows that only the leading one is removed and
  // the rest becomes the id.
  for (const auto& c : cases) {
    const auto route = route_of(c.method, c.target);
    // Must stop the test on a mismatch: once both sides agree, a present route guarantees that
    // c.road can be dereferenced below.
    ASSERT_EQ(route.has_value(), c.road.has_value()) << c.method << " " << c.target;
    if (route) {
      EXPECT_EQ(route->road, *c.road) << c.target;
      EXPECT_EQ(route->session_id, c.session_id) << c.target;
    }
  }
}

}  // namespace
}  // namespace vellicor::hooks
