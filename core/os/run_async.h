#pragma once
// `run_captured` for tasks on the async runtime: the run happens on a thread of its own, so no
// worker waits for the child. When the awaiting task is dropped or aborted before the run ends,
// the child's group and the child are killed.

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>

#include "core/os/run.h"

namespace vellicor::os {

asio::awaitable<std::expected<CapturedRun, RunFailure>> run_captured_async(SpawnRequest request,
                                                                           std::chrono::milliseconds limit);

}  // namespace vellicor::os
