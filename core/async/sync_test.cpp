/*
 * Tests the watched value, the one-permit notifier and the async mutex, mostly with tasks on a
 * two-worker runtime. The test body plays the other side: it sends, drops or notifies, then reads
 * the outcome through a blocking join. Notifier, mutex and counters live on the test's stack and
 * reach the tasks by reference, so those tasks must be joined before the test returns.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/async/mutex.h"
#include "core/async/notify.h"
#include "core/async/runtime.h"
#include "core/async/watch.h"

namespace vellicor::async {
namespace {

using namespace std::chrono;

TEST(Watch, ChangeAndDroppedSenderWakeReceivers) {
  Runtime rt(2);
  auto [tx, rx] = watch_channel(false);
  auto rx2 = rx;
  EXPECT_TRUE(tx.has_receivers());
  auto h = spawn(rt, [](WatchReceiver<bool> rx) -> asio::awaitable<int> {
    int changes = 0;
    for (;;) {
      const bool changed = co_await rx.changed();
      if (!changed) break;
      ++changes;
      if (rx.borrow_and_update()) break;
    }
    co_return changes;
  }(std::move(rx)));
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(tx.send(true));
  // The receiver starts at version 0 and the send makes it 1, whether or not the task is already
  // waiting, so one change is counted.
  EXPECT_EQ(h.join_blocking(), 1);
  EXPECT_TRUE(tx.has_receivers()) << "rx2 is still alive";

  auto h2 = spawn(rt, [](WatchReceiver<bool> rx) -> asio::awaitable<bool> {
    // rx2 was copied with seen_ at 0 and the send raised the version to 1, so without this line
    // changed would return true at once.
    rx.borrow_and_update();
    co_return co_await rx.changed();
  }(std::move(rx2)));
  std::this_thread::sleep_for(milliseconds(5));
  { auto gone = std::move(tx); }
  EXPECT_EQ(h2.join_blocking(), false);
}

TEST(Watch, SenderKnowsWhenNoReceiverIsLeft) {
  // Moving rx away leaves it with no state, so only the destructor of gone lowers the receiver
  // count, from 1 to 0.
  auto [tx, rx] = watch_channel(0);
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.has_receivers());
  EXPECT_FALSE(tx.send(1));
}

// Racing `ready` against another wait that wins takes nothing: the change is still there after.
TEST(Watch, ReadyTakesNothing) {
  Runtime rt(2);
  auto [tx, rx] = watch_channel(false);
  tx.send(true);
  auto h = spawn(rt, [](WatchReceiver<bool> rx) -> asio::awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer now(co_await asio::this_coro::executor, milliseconds(0));
    co_await (now.async_wait(asio::use_awaitable) || rx.ready());
    // seen_ stays 0 while the version is 1, so both calls complete at once and has_changed still
    // holds.
    co_await rx.ready();
    co_await rx.ready();
    co_return rx.has_changed();
  }(std::move(rx)));
  EXPECT_EQ(h.join_blocking(), true);

  auto [tx2, rx2] = watch_channel(0);
  auto h2 = spawn(rt, [](WatchReceiver<int> rx) -> asio::awaitable<bool> {
    co_await rx.ready();
    co_return rx.sender_gone() && !rx.has_changed();
  }(std::move(rx2)));
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_FALSE(h2.is_finished());
  { auto gone = std::move(tx2); }
  EXPECT_EQ(h2.join_blocking(), true);
}

TEST(Notify, StoresOnePermit) {
  Runtime rt(2);
  Notify n;
  n.notify_one();
  n.notify_one();  // still one permit
  auto h = spawn(rt, [](Notify& n) -> asio::awaitable<int> {
    int woken = 0;
    const bool first = co_await n.notified();
    if (first) ++woken;
    asio::steady_timer t(co_await asio::this_coro::executor, milliseconds(30));
    using namespace asio::experimental::awaitable_operators;
    // The first wait took the only permit, so this one finds none and the timer wins after 30 ms
    // with index 1, leaving woken at 1.
    auto r = co_await (n.notified() || t.async_wait(asio::use_awaitable));
    if (r.index() == 0) ++woken;
    co_return woken;
  }(n));
  EXPECT_EQ(h.join_blocking(), 1);
}

TEST(Notify, WakesWaitingTask) {
  Runtime rt(2);
  Notify n;
  auto h = spawn(rt, [](Notify& n) -> asio::awaitable<bool> { co_return co_await n.notified(); }(n));
  std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(h.is_finished());
  n.notify_one();
  EXPECT_EQ(h.join_blocking(), true);
}

TEST(AsyncMutex, SerializesTasksAcrossSuspension) {
  Runtime rt(2);
  AsyncMutex mutex;
  // Tasks touch both counters only while holding the guard, which they keep across the sleep; an
  // overlap would push max_inside to 2 or more.
  int inside = 0;
  int max_inside = 0;
  std::vector<JoinHandle<std::monostate>> hs;
  for (int i = 0; i < 20; ++i) {
    hs.push_back(spawn(rt, [](AsyncMutex& mutex, int& inside, int& max_inside) -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
      ++inside;
      max_inside = std::max(max_inside, inside);
      co_await sleep_for(microseconds(200));
      --inside;
    }(mutex, inside, max_inside)));
  }
  for (auto& h : hs) h.join_blocking();
  EXPECT_EQ(max_inside, 1);
  EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
}  // namespace vellicor::async
