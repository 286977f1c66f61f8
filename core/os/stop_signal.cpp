#include "core/os/stop_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vellicor::os {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::stop() {
  if (stopped_.exchange(true)) return;
  if (!fd_) return;
  // Never read back, so the descriptor stays readable for every later waiter.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace vellicor::os
