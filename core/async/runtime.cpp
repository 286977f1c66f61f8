/*
 * Worker threads run one io_context from construction until stop, kept there by a work guard while
 * no task is queued.
 */
#include "core/async/runtime.h"

namespace vellicor::async {

Runtime::Runtime(unsigned workers) : work_(asio::make_work_guard(io_)) {
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // stopped from inside a task: the thread ends once it returns
    } else {
      t.join();
    }
  }
  // Emptied so that a second stop, such as the destructor's after an explicit call, finds no
  // threads to join.
  workers_.clear();
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vellicor::async
