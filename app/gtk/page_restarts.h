#pragma once
// When the web process behind the page ends (the kernel's out-of-memory killer, a driver fault),
// the page is loaded again in the same window; it re-attaches to the running terminals and reloads
// its snapshot. A process that keeps dying is not restarted for ever: past `restarts` within any
// `within`, the window shows a message instead.

#include <chrono>
#include <deque>

namespace vellicor::gtk {

struct PageRestartLimit {
  int restarts = 3;
  std::chrono::steady_clock::duration within = std::chrono::minutes(2);
};

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PageRestarts(PageRestartLimit limit = {}) : limit_(limit) {}

  // The web process ended at `now`: true when the page is to be loaded again (that restart is then
  // counted), false when that would pass the limit.
  bool allow(Clock::time_point now);

  const PageRestartLimit& limit() const { return limit_; }

 private:
  PageRestartLimit limit_;
  std::deque<Clock::time_point> recent_;  // the restarts within `within` of the last death
};

}  // namespace vellicor::gtk
