/*
 * Counts tickets in a state block owned jointly by the tally and its tickets, so a ticket can be
 * let go of after the tally is gone. Entering raises the count, and releasing lowers it once and
 * wakes the waiters. A thread-local pointer lets a wait discount the ticket its own thread holds.
 */
#include "core/terminal/thread_tally.h"

#include <utility>

namespace vellicor::terminal {

struct ThreadTally::State {
  std::mutex m;
  std::condition_variable cv;
  std::size_t held = 0;
};

namespace {

// The tally whose ticket the current thread holds, if any.
thread_local const void* t_held_tally = nullptr;

}  // namespace

ThreadTally::Ticket::Ticket(std::shared_ptr<State> state) : state_(std::move(state)) {}

ThreadTally::Ticket::Ticket(Ticket&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

ThreadTally::Ticket& ThreadTally::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

ThreadTally::Ticket::~Ticket() { release(); }

void ThreadTally::Ticket::hold_on_this_thread() {
  if (state_) t_held_tally = state_.get();
}

void ThreadTally::Ticket::release() {
  if (!state_) return;
  if (t_held_tally == state_.get()) t_held_tally = nullptr;
  {
    std::lock_guard lock(state_->m);
    --state_->held;
  }
  state_->cv.notify_all();
  // Dropped last, because this may be the final reference to the mutex and condition variable used
  // above.
  state_.reset();
}

ThreadTally::ThreadTally() : state_(std::make_shared<State>()) {}

ThreadTally::Ticket ThreadTally::enter() {
  {
    std::lock_guard lock(state_->m);
    ++state_->held;
  }
  return Ticket(state_);
}

bool ThreadTally::wait_idle(std::chrono::milliseconds limit) {
  // With two tickets held, one of them the caller's, the wait ends when the count falls to 1.
  const std::size_t own = t_held_tally == state_.get() ? 1 : 0;
  std::unique_lock lock(state_->m);
  return state_->cv.wait_for(lock, limit, [&] { return state_->held <= own; });
}

std::size_t ThreadTally::held() {
  std::lock_guard lock(state_->m);
  return state_->held;
}

}  // namespace vellicor::terminal
