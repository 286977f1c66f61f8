#include "core/os/run_async.h"

#include <memory>

#include "core/async/runtime.h"

namespace vellicor::os {

asio::awaitable<std::expected<CapturedRun, RunFailure>> run_captured_async(SpawnRequest request,
                                                                           std::chrono::milliseconds limit) {
  auto cancel = std::make_shared<StopSignal>();
  // Fires when this frame goes away for any reason; after a finished run it changes nothing.
  struct CancelOnExit {
    std::shared_ptr<StopSignal> flag;
    ~CancelOnExit() { flag->stop(); }
  } guard{cancel};
  // A named lambda: g++ 12 mishandles a lambda temporary with class-type captures inside a co_await
  // expression (its short strings end up pointing into the coroutine frame).
  auto work = [request = std::move(request), limit, cancel] { return run_captured(request, limit, cancel.get()); };
  co_return co_await async::run_blocking(std::move(work));
}

}  // namespace vellicor::os
