#pragma once
// The one waiting mechanism behind every async primitive.
//
// A primitive keeps its state behind a std::mutex together with a `WaitList`. A task that must wait
// registers itself in the list and sleeps on a timer of its own; whoever changes the state calls
// `wake_all` under the same mutex, which posts a wake-up to each registered task's executor. Plain
// threads wait on the list's condition variable instead. Because the timer belongs to the waiting
// task's coroutine frame, a task that is destroyed (runtime shut down, task aborted) simply leaves
// the list: no handler is ever owned by the primitive, so nothing leaks and nothing dangles.
//
// Tasks must run on a strand (every task started with `spawn` does): wake-ups are posted to the
// waiting task's executor and touch its timer there.

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vellicor::async {

namespace detail {

struct Waiter {
  asio::steady_timer* timer;  // null once the waiting frame has left; touched only on `executor`
  asio::any_io_executor executor;
};

}  // namespace detail

class WaitList {
 public:
  // Call with the owner's mutex held.
  void wake_all() {
    for (auto& w : waiters_) {
      asio::post(w->executor, [w] {
        if (w->timer) w->timer->cancel();
      });
    }
    waiters_.clear();
    cv_.notify_all();
  }

  bool has_task_waiters() const { return !waiters_.empty(); }

  // Suspends the calling task until `ready()` (evaluated with `m` held) returns true. `ready` may
  // also consume what it found, since it runs under the lock. Returns false when the task was
  // cancelled before that.
  template <typename Ready>
  asio::awaitable<bool> wait(std::mutex& m, Ready ready) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
    auto self = std::make_shared<detail::Waiter>(detail::Waiter{&timer, executor});
    struct Leave {
      WaitList& list;
      std::mutex& m;
      std::shared_ptr<detail::Waiter>& self;
      ~Leave() {
        std::lock_guard lock(m);
        self->timer = nullptr;
        std::erase(list.waiters_, self);
      }
    } leave{*this, m, self};
    for (;;) {
      {
        std::lock_guard lock(m);
        if (ready()) co_return true;
        if (std::find(waiters_.begin(), waiters_.end(), self) == waiters_.end()) waiters_.push_back(self);
      }
      co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) co_return false;
    }
  }

  // The same for a plain thread; `lock` holds the owner's mutex. Returns false on timeout.
  template <typename Ready, typename Clock, typename Duration>
  bool wait_until(std::unique_lock<std::mutex>& lock, const std::chrono::time_point<Clock, Duration>& deadline,
                  Ready ready) {
    return cv_.wait_until(lock, deadline, ready);
  }
  template <typename Ready>
  void wait_forever(std::unique_lock<std::mutex>& lock, Ready ready) {
    cv_.wait(lock, ready);
  }

 private:
  std::vector<std::shared_ptr<detail::Waiter>> waiters_;
  std::condition_variable cv_;
};

}  // namespace vellicor::async
