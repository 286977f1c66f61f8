#pragma once
// Wakes one waiting task, or stores one permit for the next wait when nobody waits.

#include <asio/awaitable.hpp>

#include <mutex>

#include "core/async/wait.h"

namespace vellicor::async {

class Notify {
 public:
  // Stores the permit (at most one) and wakes a waiter.
  void notify_one() {
    std::lock_guard lock(m_);
    permit_ = true;
    waiters_.wake_all();
  }

  // Waits for and consumes the permit. False when the task was cancelled.
  asio::awaitable<bool> notified() {
    co_return co_await waiters_.wait(m_, [this] {
      if (!permit_) return false;
      permit_ = false;
      return true;
    });
  }

 private:
  std::mutex m_;
  bool permit_ = false;
  WaitList waiters_;
};

}  // namespace vellicor::async
