#pragma once

namespace vellicor::os {

// Ignores SIGPIPE for the whole process, so writing to a pipe whose reader is gone fails with EPIPE
// instead of ending the program. Call once at start-up; the spawner also calls it. Idempotent.
void ignore_sigpipe();

}  // namespace vellicor::os
