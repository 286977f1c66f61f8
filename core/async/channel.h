#pragma once
// Multi-producer, single-consumer channels.
//
// `unbounded_channel<T>()` gives a copyable `Sender` (copies are counted) and a `Receiver`. The
// receiver sees "closed" (nullopt) once the last sender is gone and every item was taken; a send
// reports false when the receiver is gone. `bounded_channel<T>(n)` gives a `BoundedSender` whose
// send waits while n items are queued.
//
// To wait on several receivers at once, race their `ready()` calls (which take nothing) and then
// `try_recv` from each: racing `recv()` itself could lose the item of a losing branch.

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/async/wait.h"

namespace vellicor::async {

enum class WaitError { timed_out, closed };

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex m;
  std::deque<T> items;
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  std::size_t senders = 1;
  bool receiver_alive = true;
  WaitList readers;  // the receiver waits here
  WaitList writers;  // bounded senders wait here
};

template <typename T>
class SenderBase {
 public:
  explicit SenderBase(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
  SenderBase(const SenderBase& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->m);
      ++state_->senders;
    }
  }
  SenderBase(SenderBase&& o) noexcept : state_(std::move(o.state_)) {}
  SenderBase& operator=(SenderBase o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~SenderBase() { reset(); }

  // Drops this sender early.
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->m);
      if (--state_->senders == 0) state_->readers.wake_all();
    }
    state_.reset();
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->m);
    return state_->receiver_alive;
  }

  explicit operator bool() const { return static_cast<bool>(state_); }

 protected:
  std::shared_ptr<ChannelState<T>> state_;
};

}  // namespace detail

template <typename T>
class Sender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;
  // Queues the item; false when the receiver is gone (the item is dropped).
  bool send(T item) const {
    auto& s = *this->state_;
    std::lock_guard lock(s.m);
    if (!s.receiver_alive) return false;
    s.items.push_back(std::move(item));
    s.readers.wake_all();
    return true;
  }
};

template <typename T>
class BoundedSender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;
  // Waits while the channel is full; false when the receiver is gone.
  asio::awaitable<bool> send(T item) const {
    auto& s = *this->state_;
    bool delivered = false;
    const bool woke = co_await s.writers.wait(s.m, [&] {
      if (!s.receiver_alive) return true;
      if (s.items.size() >= s.capacity) return false;
      s.items.push_back(std::move(item));
      s.readers.wake_all();
      delivered = true;
      return true;
    });
    co_return woke&& delivered;
  }
  // Never waits: false when full or the receiver is gone.
  bool try_send(T item) const {
    auto& s = *this->state_;
    std::lock_guard lock(s.m);
    if (!s.receiver_alive || s.items.size() >= s.capacity) return false;
    s.items.push_back(std::move(item));
    s.readers.wake_all();
    return true;
  }
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Next item; nullopt once every sender is gone and the queue is empty (or the task was cancelled).
  asio::awaitable<std::optional<T>> recv() {
    std::optional<T> out;
    co_await state_->readers.wait(state_->m, [&] { return take_locked(out); });
    co_return out;
  }

  // Completes when an item is queued or the channel is closed; takes nothing.
  asio::awaitable<void> ready() {
    auto& s = *state_;
    co_await s.readers.wait(s.m, [&] { return !s.items.empty() || s.senders == 0; });
  }

  // An item if one is queued now.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->m);
    std::optional<T> out;
    take_locked(out);
    return out;
  }

  // Blocking forms for plain threads.
  std::optional<T> recv_blocking() {
    std::unique_lock lock(state_->m);
    std::optional<T> out;
    state_->readers.wait_forever(lock, [&] { return take_locked(out); });
    return out;
  }
  template <typename Rep, typename Period>
  std::expected<T, WaitError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->m);
    std::optional<T> out;
    const bool done =
        state_->readers.wait_until(lock, std::chrono::steady_clock::now() + timeout, [&] { return take_locked(out); });
    if (!done) return std::unexpected(WaitError::timed_out);
    if (!out) return std::unexpected(WaitError::closed);
    return std::move(*out);
  }

  // True when every sender is gone and nothing is left to take.
  bool is_closed() const {
    std::lock_guard lock(state_->m);
    return state_->senders == 0 && state_->items.empty();
  }

  std::size_t queued() const {
    std::lock_guard lock(state_->m);
    return state_->items.size();
  }

  // Refuses further sends; queued items can still be taken.
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->m);
    state_->receiver_alive = false;
    state_->writers.wake_all();
  }

 private:
  // With the lock held: true when the caller may stop waiting (an item taken, or closed).
  bool take_locked(std::optional<T>& out) {
    auto& s = *state_;
    if (!s.items.empty()) {
      out.emplace(std::move(s.items.front()));
      s.items.pop_front();
      s.writers.wake_all();
      return true;
    }
    return s.senders == 0;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

template <typename T>
std::pair<BoundedSender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>();
  s->capacity = capacity == 0 ? 1 : capacity;
  return {BoundedSender<T>(s), Receiver<T>(s)};
}

}  // namespace vellicor::async
