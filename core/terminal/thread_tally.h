#pragma once
// Counts the threads that may still call back into whoever started them, so that the owner can
// wait for them to end before what their callbacks reach (an executor, a host) goes away. A thread
// holds a ticket for as long as it runs; the ticket should be the last thing the thread lets go of.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace vellicor::terminal {

class ThreadTally {
  struct State;

 public:
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();

    // Marks the calling thread as this ticket's holder, so that a wait made from that thread does
    // not wait for itself.
    void hold_on_this_thread();

   private:
    friend class ThreadTally;
    explicit Ticket(std::shared_ptr<State> state);
    void release();
    std::shared_ptr<State> state_;
  };

  ThreadTally();

  // A ticket counted until it is destroyed.
  Ticket enter();

  // Waits until no ticket is held but the calling thread's own, at most `limit`. False when some
  // are still held after it.
  bool wait_idle(std::chrono::milliseconds limit);

  std::size_t held();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vellicor::terminal
