/*
 * Checks that decoding undoes encoding, and that malformed text is refused.
 */
#include "core/base/base64.h"

#include <gtest/gtest.h>

namespace vellicor {
namespace {

TEST(Base64, RoundTripOfEveryLengthUpToAFewBlocks) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths cover all three remainders modulo 3, hence no padding, "=" and "==".
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    const std::string bytes = all.substr(0, n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes) << n;
  }
  EXPECT_EQ(base64_encode("\x1b[0m"), "G1swbQ==");
}

TEST(Base64, RefusesWhatIsNotWholePaddedBase64) {
  // "AAAA " starts with a valid group, so only the leftover space condemns it.
  for (std::string_view bad : {"AAA", "AA=A", "AAAA ", "A=AA", "AA\nAA", "-_-_"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vellicor
