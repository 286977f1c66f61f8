#include "app/gtk/web_process_env.h"

#include "core/os/environment.h"

namespace vellicor::gtk {

void set_web_process_environment() {
  // A terminal flood makes the page allocate fast (the emulator makes a few small objects per line
  // it scrolls, `yes` gives it hundreds of thousands of lines a second). When collections come that
  // often, the script engine lets its young generation grow up to four times its usual limit
  // between them, some 250 MB of garbage in the web process at its peak; at the usual limit a flood
  // costs it about a hundred. The page's start-up runs no collection either way.
  os::Environment::set_for_this_process_only("JSC_maxEdenSizeForRateLimitingMultiplier", "1");
}

}  // namespace vellicor::gtk
