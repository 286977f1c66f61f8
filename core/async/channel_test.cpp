/*
 * Exercises the channels from plain threads and from tasks on a two-worker runtime. The tests
 * follow the two things that end a wait: an item or free room, and the other side going away.
 * Since closing depends on the count of live senders, each test that drains to the end must first
 * let go of every sender, its own included.
 */
#include "core/async/channel.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <array>
#include <thread>
#include <vector>

#include "core/testing/block_on.h"
#include "core/testing/kit.h"

namespace vellicor::async {
namespace {

using testing::block_on;
using namespace asio::experimental::awaitable_operators;

TEST(Channel, FourProducersKeepTheirOwnOrder) {
  Runtime rt(2);
  constexpr int kProducers = 4;
  constexpr int kItems = 100'000;
  auto [tx, rx] = unbounded_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread captures its own copy of the sender, which is dropped when the thread's function
    // object is destroyed.
    producers.emplace_back([p, tx = tx] {
      for (int i = 0; i < kItems; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  // Without this the test's own sender would keep the channel open and the loop below would never
  // see nullopt.
  tx.reset();
  auto result = block_on(rt, [](Receiver<std::pair<int, int>> rx) -> asio::awaitable<int> {
    std::array<int, kProducers> next{};
    int total = 0;
    for (;;) {
      auto item = co_await rx.recv();
      if (!item) break;
      auto [p, i] = *item;
      // Producers may interleave, but the items of one must arrive as 0, 1, 2 and so on; a gap,
      // repeat or swap gives -1.
      if (i != next[p]) co_return -1;
      ++next[p];
      ++total;
    }
    co_return total;
  }(std::move(rx)));
  for (auto& t : producers) t.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, kProducers * kItems);
}

TEST(Channel, ClosedExactlyWhenLastSenderGoes) {
  auto [tx, rx] = unbounded_channel<int>();
  // The copy raises the sender count to two, so dropping tx alone does not close the channel.
  auto tx2 = tx;
  tx.send(1);
  tx.reset();
  EXPECT_FALSE(rx.is_closed());
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_FALSE(rx.is_closed()) << "one sender is still alive";
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(10)).error(), WaitError::timed_out);
  tx2.send(2);
  tx2.reset();
  EXPECT_FALSE(rx.is_closed()) << "an item is still queued";
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(10)).value(), 2);
  EXPECT_TRUE(rx.is_closed());
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(10)).error(), WaitError::closed);
}

TEST(Channel, AwaitingReceiverWakesWhenLastSenderDrops) {
  Runtime rt(2);
  auto [tx, rx] = unbounded_channel<int>();
  // The receiver is a parameter, not a capture: parameters move into the coroutine's frame, while
  // captures would die with the temporary lambda.
  auto h = spawn(rt, [](Receiver<int> rx) -> asio::awaitable<int> {
    int n = 0;
    for (;;) {
      const auto item = co_await rx.recv();
      if (!item) break;
      ++n;
    }
    co_return n;
  }(std::move(rx)));
  auto tx2 = tx;
  tx.send(1);
  tx2.send(2);
  tx.reset();
  // Time for the task to take both items and wait again; tx2 still counts as a sender, so it must
  // not finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(h.is_finished());
  tx2.reset();
  EXPECT_EQ(h.join_blocking(), 2);
}

TEST(Channel, SendToDroppedReceiverReportsIt) {
  auto [tx, rx] = unbounded_channel<int>();
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.receiver_alive());
  { auto gone = std::move(rx); }
  // The receiver moved into gone was destroyed at the end of its block, which closed the channel.
  EXPECT_FALSE(tx.receiver_alive());
  EXPECT_FALSE(tx.send(2));
}

TEST(Channel, WaitingOnThreeChannelsLosesNothing) {
  Runtime rt(2);
  auto [ta, ra] = unbounded_channel<int>();
  auto [tb, rb] = unbounded_channel<int>();
  auto [tc, rc] = unbounded_channel<int>();
  constexpr int kSends = 10'000;
  auto consumer = spawn(rt, [](Receiver<int> a, Receiver<int> b, Receiver<int> c) -> asio::awaitable<long long> {
    long long sum = 0;
    int count = 0;
    asio::steady_timer tick(co_await asio::this_coro::executor);
    while (!(a.is_closed() && b.is_closed() && c.is_closed())) {
      // A timer in the race makes losing branches get cancelled often.
      tick.expires_after(std::chrono::microseconds(50));
      // ready() takes nothing, so a cancelled branch leaves its item queued for the try_recv calls
      // below.
      co_await (a.ready() || b.ready() || c.ready() || tick.async_wait(asio::use_awaitable));
      for (Receiver<int>* r : {&a, &b, &c}) {
        while (auto v = r->try_recv()) {
          sum += *v;
          ++count;
        }
      }
    }
    // The count catches a lost or repeated item even if the sum happened to match.
    co_return count == kSends ? sum : -1;
  }(std::move(ra), std::move(rb), std::move(rc)));
  long long expected = 0;
  for (int i = 0; i < kSends; ++i) {
    // For example, 0 and 21 go to ta, 7 to tb and 1 to tc.
    const Sender<int>& tx = i % 3 == 0 ? ta : (i % 7 == 0 ? tb : tc);
    tx.send(i);
    expected += i;
    if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ta.reset();
  tb.reset();
  tc.reset();
  EXPECT_EQ(consumer.join_blocking(), expected);
}

TEST(Channel, BoundedSenderWaitsWhileFull) {
  Runtime rt(2);
  auto [tx, rx] = bounded_channel<int>(2);
  auto producer = spawn(rt, [](BoundedSender<int> tx) -> asio::awaitable<int> {
    int sent = 0;
    for (int i = 0; i < 5; ++i) {
      const bool delivered = co_await tx.send(i);
      if (delivered) ++sent;
    }
    co_return sent;
  }(std::move(tx)));
  // The producer fills the channel and then waits for room.
  ASSERT_TRUE(testing::eventually([&] { return rx.queued() == 2u; }));
  // Items 0 and 1 fill the two places, so the send of 2 is waiting.
  EXPECT_FALSE(producer.is_finished());
  std::vector<int> got;
  while (auto v = rx.recv_blocking()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(producer.join_blocking(), 5);
}

TEST(Channel, BoundedSenderStopsWaitingWhenReceiverGoes) {
  Runtime rt(2);
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.try_send(0));
  EXPECT_FALSE(tx.try_send(1));
  // Channel capacity is one and 0 holds the place, so this send can end only when the receiver
  // takes an item or goes.
  auto producer = spawn(rt, [](BoundedSender<int> tx) -> asio::awaitable<bool> { co_return co_await tx.send(1); }(tx));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(producer.is_finished());
  { auto gone = std::move(rx); }
  // Closing wakes the waiting sender, whose condition then ends the wait without queuing the item,
  // hence false.
  EXPECT_EQ(producer.join_blocking(), false);
}

}  // namespace
}  // namespace vellicor::async
