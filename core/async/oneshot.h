#pragma once
// One value, sent once. The sender learns whether the receiver still exists; the receiver can be
// awaited by a task or waited on with a timeout from a plain thread; a dropped sender wakes it.

#include <asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/async/channel.h"  // WaitError
#include "core/async/wait.h"

namespace vellicor::async {

namespace detail {

template <typename T>
struct OneshotState {
  std::mutex m;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  bool taken = false;
  WaitList waiters;
};

}  // namespace detail

template <typename T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      drop();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }

  // Hands the value over; false (and the value is dropped) when the receiver is gone or closed.
  bool send(T value) {
    if (!state_) return false;
    bool ok;
    {
      std::lock_guard lock(state_->m);
      ok = state_->receiver_alive;
      if (ok) state_->value.emplace(std::move(value));
      state_->sender_alive = false;
      state_->waiters.wake_all();
    }
    state_.reset();
    return ok;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->m);
    return state_->receiver_alive;
  }

 private:
  void drop() {
    if (!state_) return;
    std::lock_guard lock(state_->m);
    state_->sender_alive = false;
    state_->waiters.wake_all();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  // The value, or nullopt when the sender was dropped without sending (or the task was cancelled).
  asio::awaitable<std::optional<T>> recv() {
    std::optional<T> out;
    co_await state_->waiters.wait(state_->m, [&] { return settle_locked(out); });
    co_return out;
  }

  // Completes once a value was sent or the sender is gone; takes nothing.
  asio::awaitable<void> ready() {
    auto& s = *state_;
    co_await s.waiters.wait(s.m, [&] { return !s.sender_alive; });
  }

  // From a plain thread.
  template <typename Rep, typename Period>
  std::expected<T, WaitError> wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->m);
    std::optional<T> out;
    const bool done = state_->waiters.wait_until(lock, std::chrono::steady_clock::now() + timeout,
                                                 [&] { return settle_locked(out); });
    if (!done) return std::unexpected(WaitError::timed_out);
    if (!out) return std::unexpected(WaitError::closed);
    return std::move(*out);
  }
  std::optional<T> wait() {
    std::unique_lock lock(state_->m);
    std::optional<T> out;
    state_->waiters.wait_forever(lock, [&] { return settle_locked(out); });
    return out;
  }

  // The value if it has arrived.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->m);
    std::optional<T> out;
    settle_locked(out);
    return out;
  }

  // Refuses a later send. A value that arrived before the close can still be taken with try_recv.
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->m);
    state_->receiver_alive = false;
  }

 private:
  bool settle_locked(std::optional<T>& out) {
    auto& s = *state_;
    if (s.value && !s.taken) {
      out.emplace(std::move(*s.value));
      s.value.reset();
      s.taken = true;
      return true;
    }
    return !s.sender_alive;
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace vellicor::async
