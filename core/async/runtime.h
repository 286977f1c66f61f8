#pragma once
// The task runtime: one io_context run by a fixed set of worker threads (two in the program).
//
// Every task is started with `spawn`, which puts it on a strand of its own, so a task never runs on
// two threads at once and the primitives' wake-ups can safely reach it. Blocking work never runs on
// the workers: use `run_blocking`, or a thread of its own.

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/async/oneshot.h"
#include "core/async/wait.h"

namespace vellicor::async {

using Executor = asio::any_io_executor;

class Runtime {
 public:
  explicit Runtime(unsigned workers = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return io_.get_executor(); }
  asio::io_context& io() { return io_; }

  // Stops the workers and waits for them; pending tasks are destroyed with the runtime.
  void stop();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

namespace detail {

template <typename T>
struct JoinState {
  std::mutex m;
  bool done = false;
  std::optional<T> result;  // empty when the task threw or was cancelled
  WaitList waiters;
  asio::cancellation_signal cancel;
  Executor strand;
};

}  // namespace detail

// The handle of a spawned task. Dropping it detaches the task.
template <typename T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> s) : state_(std::move(s)) {}

  // The task's result; nullopt when it threw or was cancelled. Takes the result: join once.
  asio::awaitable<std::optional<T>> join() {
    auto& s = *state_;
    co_await s.waiters.wait(s.m, [&] { return s.done; });
    std::lock_guard lock(s.m);
    co_return std::move(s.result);
  }

  // From a plain thread.
  std::optional<T> join_blocking() {
    auto& s = *state_;
    std::unique_lock lock(s.m);
    s.waiters.wait_forever(lock, [&] { return s.done; });
    return std::move(s.result);
  }
  template <typename Rep, typename Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    auto& s = *state_;
    std::unique_lock lock(s.m);
    return s.waiters.wait_until(lock, std::chrono::steady_clock::now() + timeout, [&] { return s.done; });
  }

  bool is_finished() const {
    std::lock_guard lock(state_->m);
    return state_->done;
  }

  // Cancels the operation the task is waiting in; the task then ends with nullopt.
  void abort() const {
    auto s = state_;
    asio::post(s->strand, [s] { s->cancel.emit(asio::cancellation_type::all); });
  }

  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

namespace detail {

template <typename T>
struct SpawnResult {
  using type = T;
};
template <>
struct SpawnResult<void> {
  using type = std::monostate;
};

template <typename T>
asio::awaitable<std::monostate> as_monostate(asio::awaitable<T> task) {
  co_await std::move(task);
  co_return std::monostate{};
}

}  // namespace detail

// Starts `task` on a new strand of `executor`. A task returning void yields std::monostate.
template <typename T>
JoinHandle<typename detail::SpawnResult<T>::type> spawn(const Executor& executor, asio::awaitable<T> task) {
  using R = typename detail::SpawnResult<T>::type;
  auto state = std::make_shared<detail::JoinState<R>>();
  state->strand = asio::make_strand(executor);
  auto finish = [state](std::exception_ptr error, auto... value) {
    std::lock_guard lock(state->m);
    if (!error) {
      if constexpr (sizeof...(value) > 0) state->result.emplace(std::move(value)...);
    }
    state->done = true;
    state->waiters.wake_all();
  };
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(state->strand, detail::as_monostate(std::move(task)),
                   asio::bind_cancellation_slot(state->cancel.slot(), std::move(finish)));
  } else {
    asio::co_spawn(state->strand, std::move(task),
                   asio::bind_cancellation_slot(state->cancel.slot(), std::move(finish)));
  }
  return JoinHandle<R>(state);
}

template <typename T>
JoinHandle<typename detail::SpawnResult<T>::type> spawn(Runtime& rt, asio::awaitable<T> task) {
  return spawn(rt.executor(), std::move(task));
}

// Suspends the calling task.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

// Runs `work` on a thread of its own and resumes the awaiting task with its result (or rethrows
// its exception). The workers stay free meanwhile.
template <typename F>
auto run_blocking(F work) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Outcome = std::variant<Stored, std::exception_ptr>;
  auto [tx, rx] = oneshot<Outcome>();
  std::thread([tx = std::move(tx), work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        tx.send(Outcome(std::in_place_index<0>, std::monostate{}));
      } else {
        tx.send(Outcome(std::in_place_index<0>, work()));
      }
    } catch (...) {
      tx.send(Outcome(std::in_place_index<1>, std::current_exception()));
    }
  }).detach();
  auto outcome = co_await rx.recv();
  if (!outcome) throw std::runtime_error("blocking work was abandoned");
  if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
  if constexpr (!std::is_void_v<R>) co_return std::move(std::get<0>(*outcome));
}

}  // namespace vellicor::async
