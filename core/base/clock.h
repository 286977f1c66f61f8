#pragma once

#include <chrono>
#include <cstdint>

namespace vellicor {

// Milliseconds since the Unix epoch: whole seconds × 1000 plus the truncated milliseconds of the
// remaining fraction; 0 when the clock reads earlier than the epoch.
std::int64_t now_ms();
std::int64_t to_epoch_ms(std::chrono::system_clock::time_point t);

}  // namespace vellicor
