/*
 * Hands out one awaitable lock per session id from a map of shared slots. Each slot counts its
 * holders and waiters; a guard gives the lock back and lowers the count when it is reset or
 * destroyed, and the last one out erases the slot.
 */
#include "core/supervisor/session_locks.h"

#include <utility>

namespace vellicor::supervisor {

SessionLocks::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      id_(std::move(other.id_)),
      slot_(std::move(other.slot_)),
      held_(std::move(other.held_)) {}

SessionLocks::Guard& SessionLocks::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    reset();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = std::move(other.id_);
    slot_ = std::move(other.slot_);
    held_ = std::move(other.held_);
  }
  return *this;
}

SessionLocks::Guard::~Guard() { reset(); }

void SessionLocks::Guard::reset() {
  // Unlocked before the slot is let go, because the mutex lives in the slot and this may be its
  // last owner.
  held_.unlock();
  if (owner_) std::exchange(owner_, nullptr)->leave(id_);
  slot_.reset();
}

asio::awaitable<SessionLocks::Guard> SessionLocks::lock(std::string id) {
  Guard guard;
  {
    std::lock_guard lock(m_);
    std::shared_ptr<Slot>& slot = slots_[id];
    if (!slot) slot = std::make_shared<Slot>();
    // Counted before the wait, so a holder that leaves takes the count from 2 to 1 and the slot
    // stays for the waiter.
    ++slot->users;
    guard.slot_ = slot;
  }
  // Set before the wait, so a guard destroyed during it still lowers the count.
  guard.owner_ = this;
  guard.id_ = std::move(id);
  guard.held_ = co_await guard.slot_->mutex.lock();
  co_return guard;
}

void SessionLocks::leave(const std::string& id) {
  std::lock_guard lock(m_);
  const auto found = slots_.find(id);
  if (found != slots_.end() && --found->second->users == 0) slots_.erase(found);
}

}  // namespace vellicor::supervisor
