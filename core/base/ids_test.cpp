/*
 * Checks the shape and the distinctness of generated identifiers over many draws, then the secret
 * comparison. The uniqueness checks are statistical, so their thresholds depend on how many digits
 * each kind has.
 */
#include "core/base/ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

namespace vellicor {
namespace {

TEST(Ids, MatchPatternsAndAreDistinct) {
  struct Case {
    const char* name;
    std::function<std::string()> make;
    std::regex pattern;
  };
  const Case cases[] = {
      {"uuid", new_uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")},
      {"session id", new_session_id, std::regex("[0-9a-f]{12}")},
      {"profile suffix", new_profile_suffix, std::regex("[0-9a-f]{8}")},
      {"temporary name suffix", new_temp_suffix, std::regex("[0-9a-f]{12}")},
      {"hook token", new_hook_token, std::regex("[0-9a-f]{64}")},
  };
  for (const auto& c : cases) {
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
      const std::string id = c.make();
      ASSERT_TRUE(std::regex_match(id, c.pattern)) << c.name << ": " << id;
      seen.insert(id);
    }
    // 8 hex digits give 2^32 values: a repeat within 10,000 draws is possible but rare (p ~ 1e-2).
    if (std::string(c.name) == "profile suffix") {
      // Tolerates two repeats.
      EXPECT_GE(seen.size(), 9998u) << c.name;
    } else {
      // 12 digits give 2^48 values, so a repeat within 10,000 draws has a chance of about 2e-7.
      EXPECT_EQ(seen.size(), 10000u) << c.name;
    }
  }
}

TEST(Ids, HookTokenIsTwoVersion4Uuids) {
  const std::string t = new_hook_token();
  // The 8 and 4 digits of the first two groups come before the version digit.
  EXPECT_EQ(t[12], '4');
  EXPECT_EQ(t[32 + 12], '4');
}

TEST(Ids, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  // Equal up to the shorter length, so only the size check tells them apart.
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace vellicor
