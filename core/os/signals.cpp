/*
 * Sets the disposition of SIGPIPE to ignored with one sigaction call.
 */
#include "core/os/signals.h"

#include <signal.h>

namespace vellicor::os {

void ignore_sigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace vellicor::os
