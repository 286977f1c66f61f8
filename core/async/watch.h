#pragma once
// A watched value: one sender, any number of counted receivers. A change or a dropped sender wakes
// the receivers; the sender knows whether any receiver is left.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/async/wait.h"

namespace vellicor::async {

namespace detail {

template <typename T>
struct WatchState {
  std::mutex m;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  std::size_t receivers = 1;
  WaitList waiters;
};

}  // namespace detail

template <typename T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& o) noexcept {
    if (this != &o) {
      drop();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~WatchSender() { drop(); }

  // Stores the value and wakes receivers; false when no receiver is left (the value is still stored).
  bool send(T value) {
    std::lock_guard lock(state_->m);
    state_->value = std::move(value);
    ++state_->version;
    state_->waiters.wake_all();
    return state_->receivers > 0;
  }

  bool has_receivers() const {
    std::lock_guard lock(state_->m);
    return state_->receivers > 0;
  }

  T current() const {
    std::lock_guard lock(state_->m);
    return state_->value;
  }

 private:
  void drop() {
    if (!state_) return;
    std::lock_guard lock(state_->m);
    state_->sender_alive = false;
    state_->waiters.wake_all();
  }
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {
    std::lock_guard lock(state_->m);
    seen_ = state_->version;
  }
  WatchReceiver(const WatchReceiver& o) : state_(o.state_), seen_(o.seen_) {
    std::lock_guard lock(state_->m);
    ++state_->receivers;
  }
  WatchReceiver(WatchReceiver&& o) noexcept : state_(std::move(o.state_)), seen_(o.seen_) {}
  WatchReceiver& operator=(const WatchReceiver&) = delete;
  WatchReceiver& operator=(WatchReceiver&&) = delete;
  ~WatchReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->m);
    --state_->receivers;
  }

  // The current value; marks it seen.
  T borrow_and_update() {
    std::lock_guard lock(state_->m);
    seen_ = state_->version;
    return state_->value;
  }
  T borrow() const {
    std::lock_guard lock(state_->m);
    return state_->value;
  }

  // Waits for a value not yet seen. True on a change; false when the sender is gone (or cancelled).
  asio::awaitable<bool> changed() {
    bool got = false;
    co_await state_->waiters.wait(state_->m, [&] {
      if (state_->version != seen_) {
        seen_ = state_->version;
        got = true;
        return true;
      }
      return !state_->sender_alive;
    });
    co_return got;
  }

  bool has_changed() const {
    std::lock_guard lock(state_->m);
    return state_->version != seen_;
  }

  // True once the sender is gone.
  bool sender_gone() const {
    std::lock_guard lock(state_->m);
    return !state_->sender_alive;
  }

  // Completes when a value not yet seen is there or the sender is gone; marks nothing seen, so
  // racing it against other waits never loses the change.
  asio::awaitable<void> ready() {
    co_await state_->waiters.wait(state_->m, [&] { return state_->version != seen_ || !state_->sender_alive; });
  }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
  auto s = std::make_shared<detail::WatchState<T>>();
  s->value = std::move(initial);
  return {WatchSender<T>(s), WatchReceiver<T>(s)};
}

}  // namespace vellicor::async
