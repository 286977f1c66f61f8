/*
 * Feeds made-up death times to the restart limiter and compares each decision, so no test has to
 * wait for real time to pass.
 */
#include "app/gtk/page_restarts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellicor::gtk {
namespace {

using namespace std::chrono_literals;

struct RestartCase {
  std::string name;
  PageRestartLimit limit;
  std::vector<std::chrono::seconds> deaths;  // since the start
  std::vector<bool> restarted;
};

TEST(PageRestarts, ThePageIsLoadedAgainUntilItsProcessDiesTooOftenWithinTheWindow) {
  // In the third case the deaths at 0s and 30s fill the limit of two, so 59s is refused. At 60s
  // the first is exactly 60s old and drops out, which allows a restart; 89s is refused again, and
  // 90s is allowed once 30s has dropped out.
  const std::vector<RestartCase> cases = {
      {"three within the window, the fourth is one too many",
       {3, 120s},
       {0s, 10s, 20s, 30s},
       {true, true, true, false}},
      {"deaths far apart are each restarted", {3, 120s}, {0s, 200s, 400s, 600s, 800s}, {true, true, true, true, true}},
      {"a restart counts only while it is within the window",
       {2, 60s},
       {0s, 30s, 59s, 60s, 89s, 90s},
       {true, true, false, true, false, true}},
      {"a refused death is not counted against later ones", {1, 60s}, {0s, 10s, 20s, 60s}, {true, false, false, true}},
      {"no restarts at all", {0, 60s}, {0s, 1000s}, {false, false}},
  };
  for (const RestartCase& c : cases) {
    PageRestarts restarts(c.limit);
    const auto start = PageRestarts::Clock::time_point{} + 1000h;
    std::vector<bool> got;
    for (const auto at : c.deaths) got.push_back(restarts.allow(start + at));
    EXPECT_EQ(got, c.restarted) << c.name;
  }
}

}  // namespace
}  // namespace vellicor::gtk
