/*
 * Exercises the ticket count through moves, threads and lifetimes. Tickets are given up by
 * assigning an empty one over them or by ending the thread whose closure owns them, and waits are
 * checked against what is still held.
 */
#include "core/terminal/thread_tally.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vellicor::terminal {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTally, WaitsUntilEveryTicketIsLetGoOf) {
  ThreadTally tally;
  EXPECT_TRUE(tally.wait_idle(0ms));
  auto first = tally.enter();
  auto second = tally.enter();
  ThreadTally::Ticket moved = std::move(second);
  EXPECT_EQ(tally.held(), 2u) << "a moved ticket still counts once";
  EXPECT_FALSE(tally.wait_idle(20ms));

  std::promise<void> go;
  std::thread holder([ticket = std::move(first), ready = go.get_future()]() mutable { ready.wait(); });
  go.set_value();
  // Lets go of the second ticket; the first goes with the holder thread's closure, so the wait
  // below covers both ways.
  moved = ThreadTally::Ticket();
  EXPECT_TRUE(tally.wait_idle(10s));
  EXPECT_EQ(tally.held(), 0u);
  holder.join();
}

TEST(ThreadTally, AHolderThatWaitsDoesNotWaitForItselfButForTheOthers) {
  ThreadTally tally;
  auto other = tally.enter();
  std::atomic<bool> other_gone = false;
  std::promise<bool> waited;
  std::thread holder([&tally, &other_gone, &waited, own = tally.enter()]() mutable {
    own.hold_on_this_thread();
    const bool idle = tally.wait_idle(10s);
    waited.set_value(idle && other_gone.load());
  });
  std::this_thread::sleep_for(50ms);
  // Set before the ticket is released, so a holder that sees the tally idle must also see true,
  // however late it started.
  other_gone = true;
  other = ThreadTally::Ticket();
  EXPECT_TRUE(waited.get_future().get()) << "the holder waited for the other ticket only";
  holder.join();
  EXPECT_EQ(tally.held(), 0u);
}

TEST(ThreadTally, ATicketMayOutliveItsTally) {
  ThreadTally::Ticket kept;
  {
    ThreadTally tally;
    kept = tally.enter();
  }
  kept = ThreadTally::Ticket();  // must not touch freed memory
}

}  // namespace
}  // namespace vellicor::terminal
