/*
 * Checks version ordering through a table of pairs, and parsing through a list of texts that must
 * be refused.
 */
#include "core/update/version.h"

#include <gtest/gtest.h>

namespace vellicor::update {
namespace {

TEST(VersionTest, PrecedenceTable) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.2.0", "0.2.0", 0},         {"0.2.1", "0.2.0", 1},
      {"0.10.0", "0.9.9", 1},        {"1.0.0", "0.99.99", 1},
      {"0.2.0", "0.2.0-rc.1", 1},    {"0.2.0-rc.2", "0.2.0-rc.10", -1},
      {"0.2.0-alpha", "0.2.0-1", 1}, {"0.2.0-alpha", "0.2.0-alpha.1", -1},
      {"0.2.0+build.5", "0.2.0", 0}, {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const Case& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
    // The swapped pair must give the opposite sign, which catches a rule that looks at one side
    // only.
    EXPECT_EQ(compare_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(VersionTest, RejectsWhatIsNotASemanticVersion) {
  // The last entry is one more than the largest 64-bit number, which the table above accepts as a
  // major version.
  for (const char* bad : {"", "0.2", "v0.2.1", "0.2.1.4", "01.2.3", "0.2.x", "0.2.1-", "0.2.1-rc..1", "0.2.1-01",
                          "0.2.1+", " 0.2.1", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace vellicor::update
