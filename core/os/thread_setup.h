#pragma once
// What every long-lived thread of ours does first: take its name, and, for the threads that must
// never run a signal handler (the spawner, whose children inherit its mask until they reset it, and
// the reaper), block every signal.

#include <string_view>

namespace vellicor::os {

// Names the calling thread, cut to the 15 bytes the kernel keeps (at a character boundary). A
// failure to name it is ignored.
void name_this_thread(std::string_view name);

// Blocks every signal in the calling thread (other threads keep their masks).
void block_signals_in_this_thread();

}  // namespace vellicor::os
