/*
 * Drives the two ends of a oneshot pair from plain threads and spawned tasks and checks how it
 * ends: by value, timeout, close or dropped sender. Moving an end into a thread, coroutine or
 * inner scope ties its life to that owner. Short sleeps only make it likely that the wait starts
 * first; the expected results hold in either order.
 */
#include "core/async/oneshot.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <thread>

#include "core/async/runtime.h"

namespace vellicor::async {
namespace {

using namespace std::chrono;

TEST(Oneshot, PlainThreadWaitTimesOutOnTime) {
  auto [tx, rx] = oneshot<int>();
  const auto start = steady_clock::now();
  // tx lives until the test returns, so neither a value nor a dropped sender can end this wait;
  // only the deadline can.
  const auto r = rx.wait_for(milliseconds(50));
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
  EXPECT_EQ(r.error(), WaitError::timed_out);
  EXPECT_GE(waited.count(), 50);  // and it ends: a wait that missed its time would hang the test
  EXPECT_TRUE(tx.receiver_alive());
}

TEST(Oneshot, PlainThreadReceivesValueSentFromTask) {
  Runtime rt(2);
  auto [tx, rx] = oneshot<std::string>();
  std::thread waiter([rx = std::move(rx)]() mutable {
    auto r = rx.wait_for(seconds(10));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "decided");
  });
  // The sender goes in as a parameter, which the coroutine frame keeps; a capture would die with
  // the lambda temporary at the end of this statement.
  auto sent = spawn(rt, [](OneshotSender<std::string> tx) -> asio::awaitable<bool> {
    co_await sleep_for(milliseconds(20));
    co_return tx.send("decided");
  }(std::move(tx)));
  waiter.join();
  EXPECT_EQ(sent.join_blocking(), true);
}

TEST(Oneshot, SendReportsGoneOrClosedReceiver) {
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send(1));
  }
  {
    // Closing first and then checking leaves no window for a decision to be lost unnoticed.
    auto [tx, rx] = oneshot<int>();
    rx.close();
    EXPECT_FALSE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), std::nullopt);
  }
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_TRUE(tx.send(7));
    rx.close();
    EXPECT_EQ(rx.try_recv(), 7) << "a value sent before the close is still there";
  }
}

TEST(Oneshot, DroppedSenderWakesReceivers) {
  Runtime rt(2);
  auto [tx, rx] = oneshot<int>();
  auto h = spawn(rt, [](OneshotReceiver<int> rx) -> asio::awaitable<bool> {
    auto v = co_await rx.recv();
    co_return v.has_value();
  }(std::move(rx)));
  std::this_thread::sleep_for(milliseconds(10));
  { auto gone = std::move(tx); }
  // This is an optional holding false: the task ran to its end and recv gave nullopt. An aborted
  // task would give an empty optional.
  EXPECT_EQ(h.join_blocking(), false);

  auto [tx2, rx2] = oneshot<int>();
  std::thread([tx2 = std::move(tx2)]() mutable {
    std::this_thread::sleep_for(milliseconds(10));
    auto gone = std::move(tx2);
  }).detach();
  EXPECT_EQ(rx2.wait_for(seconds(10)).error(), WaitError::closed);
}

TEST(Oneshot, TaskReceiveRacedWithTimer) {
  using namespace asio::experimental::awaitable_operators;
  Runtime rt(2);
  auto [tx, rx] = oneshot<int>();
  auto h = spawn(rt, [](OneshotReceiver<int> rx) -> asio::awaitable<int> {
    asio::steady_timer t(co_await asio::this_coro::executor, milliseconds(20));
    // ready leaves a value in the shared state, so one that arrives just as the timer wins is
    // still there for try_recv below.
    auto r = co_await (rx.ready() || t.async_wait(asio::use_awaitable));
    if (r.index() == 1) {
      rx.close();
      if (auto late = rx.try_recv()) co_return *late;
      co_return -1;
    }
    // -2 would mean the sender went away without a value, -1 above that the time ran out with
    // nothing sent.
    co_return rx.try_recv().value_or(-2);
  }(std::move(rx)));
  EXPECT_EQ(h.join_blocking(), -1);
  EXPECT_FALSE(tx.send(5));
}

}  // namespace
}  // namespace vellicor::async
