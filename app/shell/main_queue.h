#pragma once
// One ordered queue of everything that goes back to the page (replies, events, channel messages).
// Any thread pushes; the main thread takes everything at once and delivers it in push order.
// A push that finds no drain scheduled calls `wake` once, which schedules the next drain; pushers
// never wait for the main thread.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace vellicor::shell {

template <typename Item>
class MainQueue {
 public:
  explicit MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // False (and the item dropped) once the queue is closed.
  bool push(Item item) {
    bool wake = false;
    {
      std::lock_guard lock(m_);
      if (closed_) return false;
      items_.push_back(std::move(item));
      if (!scheduled_) {
        scheduled_ = true;
        wake = true;
      }
    }
    if (wake) wake_();
    return true;
  }

  // Everything pushed so far, in push order; the next push schedules a new drain.
  std::vector<Item> take_all() {
    std::lock_guard lock(m_);
    scheduled_ = false;
    return std::exchange(items_, {});
  }

  // Refuses further pushes; returns what was still queued.
  std::vector<Item> close() {
    std::lock_guard lock(m_);
    closed_ = true;
    return std::exchange(items_, {});
  }

 private:
  std::function<void()> wake_;
  std::mutex m_;
  std::vector<Item> items_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace vellicor::shell
