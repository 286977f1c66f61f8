#pragma once
// A mutex for tasks: waiting for it suspends the task instead of blocking a worker thread.

#include <asio/awaitable.hpp>

#include <mutex>
#include <utility>

#include "core/async/wait.h"

namespace vellicor::async {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        owner_ = std::exchange(o.owner_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (owner_) std::exchange(owner_, nullptr)->release();
    }
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    AsyncMutex* owner_ = nullptr;
  };

  // The guard is empty only when the task was cancelled while waiting.
  asio::awaitable<Guard> lock() {
    const bool got = co_await waiters_.wait(m_, [this] {
      if (locked_) return false;
      locked_ = true;
      return true;
    });
    co_return got ? Guard(this) : Guard();
  }

  Guard try_lock() {
    std::lock_guard lock(m_);
    if (locked_) return Guard();
    locked_ = true;
    return Guard(this);
  }

 private:
  void release() {
    std::lock_guard lock(m_);
    locked_ = false;
    waiters_.wake_all();
  }

  std::mutex m_;
  bool locked_ = false;
  WaitList waiters_;
};

}  // namespace vellicor::async
