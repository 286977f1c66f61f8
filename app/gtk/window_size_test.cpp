#include "app/gtk/window_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace vellicor::gtk {
namespace {

shell::WindowConfig page_sizes() {
  shell::WindowConfig config;
  config.width = 1320;
  config.height = 840;
  config.min_width = 960;
  config.min_height = 600;
  return config;
}

TEST(WindowSize, TheSizesAreThePagesTimesItsZoomWithinTheWorkArea) {
  const std::optional<PixelSize> full_hd = PixelSize{1920, 1080}, large = PixelSize{2560, 1440};
  const struct {
    double zoom;
    std::optional<PixelSize> area;
    WindowSizes sizes;
  } cases[] = {
      {1.0, full_hd, {{1320, 840}, {960, 600}}},
      {1.25, full_hd, {{1650, 1050}, {1200, 750}}},
      // The first size would be 1980 x 1260: the screen is the limit.
      {1.5, full_hd, {{1920, 1080}, {1440, 900}}},
      {1.5, large, {{1980, 1260}, {1440, 900}}},
      // Taller than the work area even at its minimum: the minimum is the work area too.
      {2.0, full_hd, {{1920, 1080}, {1920, 1080}}},
      {1.5, PixelSize{1400, 1000}, {{1400, 1000}, {1400, 900}}},
      {1.5, std::nullopt, {{1980, 1260}, {1440, 900}}},
      // A smaller text scale gives the page the same pixels in a smaller window.
      {0.75, full_hd, {{990, 630}, {720, 450}}},
      // 1320 × 1.1 is 1452.0000000000002 in floating point, and 924 / 1.1 is 839.9999999999999:
      // still 1452 and 924.
      {1.1, full_hd, {{1452, 924}, {1056, 660}}},
      // No usable zoom counts as none.
      {0.0, full_hd, {{1320, 840}, {960, 600}}},
      {std::numeric_limits<double>::quiet_NaN(), full_hd, {{1320, 840}, {960, 600}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(window_sizes(page_sizes(), c.zoom, c.area), c.sizes);
  }
}

// For every text scale from 0.75 to 3 in steps of 0.05, unbounded by a screen: the page gets at
// least its number of pixels (up to the floating point's last bits), and one window pixel fewer
// would not give it that.
TEST(WindowSize, TheWindowIsTheSmallestThatGivesThePageItsPixels) {
  for (int step = 15; step <= 60; ++step) {
    const double zoom = step * 0.05;
    SCOPED_TRACE(zoom);
    const WindowSizes sizes = window_sizes(page_sizes(), zoom, std::nullopt);
    const auto fits = [&](int window, int page) { return window / zoom > page - 1e-6; };
    EXPECT_TRUE(fits(sizes.first.width, 1320) && !fits(sizes.first.width - 1, 1320));
    EXPECT_TRUE(fits(sizes.first.height, 840) && !fits(sizes.first.height - 1, 840));
    EXPECT_TRUE(fits(sizes.minimum.width, 960) && !fits(sizes.minimum.width - 1, 960));
    EXPECT_TRUE(fits(sizes.minimum.height, 600) && !fits(sizes.minimum.height - 1, 600));
  }
}

}  // namespace
}  // namespace vellicor::gtk
