/*
 * Turns a system-clock time into epoch milliseconds by splitting off the whole seconds and
 * truncating the rest: 5.999999 s becomes 5 and 999, giving 5999.
 */
#include "core/base/clock.h"

namespace vellicor {

std::int64_t to_epoch_ms(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  if (since < nanoseconds::zero()) return 0;
  const auto secs = duration_cast<seconds>(since);
  const auto rest_ms = duration_cast<milliseconds>(since - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 + static_cast<std::int64_t>(rest_ms.count());
}

std::int64_t now_ms() { return to_epoch_ms(std::chrono::system_clock::now()); }

}  // namespace vellicor
