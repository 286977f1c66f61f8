#pragma once
// Reaps children nobody waits for any more (a detached helper, or a killed child that was slow to
// die), so none of them stays a zombie. One long-lived thread, started on first use.

#include "core/os/fd.h"

namespace vellicor::os {

// Takes the child's pidfd; the child is reaped as soon as it ends.
void reap_in_background(UniqueFd pidfd);

}  // namespace vellicor::os
