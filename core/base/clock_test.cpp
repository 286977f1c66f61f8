/*
 * Checks the conversion on fixed times around and after the epoch, and the live clock only against
 * a lower bound.
 */
#include "core/base/clock.h"

#include <gtest/gtest.h>

namespace vellicor {
namespace {

TEST(Clock, EpochMillisecondsTruncate) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(to_epoch_ms(epoch), 0);
  EXPECT_EQ(to_epoch_ms(epoch + seconds(5) + microseconds(999'999)), 5999);
  // The extra 1.5 ms counts as 1.
  EXPECT_EQ(to_epoch_ms(epoch + seconds(1'700'000'000) + nanoseconds(1'500'000)), 1'700'000'000'001);
  EXPECT_EQ(to_epoch_ms(epoch - milliseconds(1)), 0);
  EXPECT_EQ(to_epoch_ms(epoch - hours(24)), 0);
}

TEST(Clock, NowIsAfter2020) { EXPECT_GT(now_ms(), 1'577'836'800'000); }

}  // namespace
}  // namespace vellicor
