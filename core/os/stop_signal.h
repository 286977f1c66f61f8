#pragma once
// A one-way signal that tells whoever waits to stop: set once, then seen by every waiter, whether it
// waits in `wait_ready` (wait_ready.h), polls `fd` itself or just checks `stopped`. Thread-safe;
// share it (e.g. through a shared_ptr) rather than duplicating its descriptor.

#include <atomic>

#include "core/base/unique_fd.h"

namespace vellicor::os {

class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the signal; later calls change nothing.
  void stop();
  bool stopped() const { return stopped_.load(); }
  // Readable once stopped; -1 when the descriptor could not be made (then only `stopped` tells).
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::atomic<bool> stopped_{false};
};

}  // namespace vellicor::os
