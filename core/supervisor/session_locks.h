#pragma once
// One lock per session id for the work that must not interleave with the session's deletion. A
// deletion holds it from its first look at the record to the end; a start (headless or in a
// terminal) takes it once its sign-in check is done and holds it while it creates anything (the
// worktree, the hook registration, the session's files, the agent) until its run or terminal is
// registered. So a deletion waits for a start that is creating things, and a start that was
// checking the sign-in while the session was deleted finds the record gone and creates nothing.
//
// Waiting for the lock suspends the task, never a worker. An id's entry lives only while someone
// holds or waits for its lock.

#include <asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/async/mutex.h"

namespace vellicor::supervisor {

class SessionLocks {
  struct Slot {
    async::AsyncMutex mutex;
    std::size_t users = 0;  // holders and waiters, guarded by SessionLocks::m_
  };

 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    // False only when the waiting task was cancelled.
    explicit operator bool() const { return static_cast<bool>(held_); }

   private:
    friend class SessionLocks;
    void reset();

    SessionLocks* owner_ = nullptr;
    std::string id_;
    std::shared_ptr<Slot> slot_;
    async::AsyncMutex::Guard held_;
  };

  asio::awaitable<Guard> lock(std::string id);

 private:
  void leave(const std::string& id);

  std::mutex m_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_;
};

}  // namespace vellicor::supervisor
