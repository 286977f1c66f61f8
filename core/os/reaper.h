#pragma once
// Reaps children nobody waits for any more (a detached helper, or a killed child that was slow to
// die), so none of them stays a zombie. One long-lived thread, started on first use.

#include "core/os/fd.h"

namespace vellicor::os {

// Starts the reaper's thread if it is not running yet. The spawner does so before its first child,
// so the thread exists for the whole life of anything that starts children.
void start_reaper();

// Takes the child's pidfd; the child is reaped as soon as it ends. `keep` (a job's socket) stays
// open until then.
void reap_in_background(UniqueFd pidfd, UniqueFd keep = {});

}  // namespace vellicor::os
