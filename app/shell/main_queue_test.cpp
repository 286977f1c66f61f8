/*
 * Tests the queue's promise of one wake-up per scheduled drain, first with four threads pushing
 * against a polling consumer, then step by step on a single thread.
 */
#include "app/shell/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vellicor::shell {
namespace {

TEST(MainQueue, ItemsFromSeveralThreadsKeepEachThreadsOrderAndWakeOncePerDrain) {
  std::atomic<int> wakes = 0;
  MainQueue<std::pair<int, int>> queue([&] { ++wakes; });
  constexpr int kThreads = 4, kItems = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) queue.push({t, i});
    });
  }
  // Holds the next number expected from each thread. Items of different threads may interleave
  // freely, but each thread's own must arrive as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  int received = 0, drains = 0;
  while (received < kThreads * kItems) {
    auto batch = queue.take_all();
    // An empty take matches no wake-up, so it is not counted as a drain.
    if (batch.empty()) {
      std::this_thread::yield();
      continue;
    }
    ++drains;
    for (auto [t, i] : batch) {
      ASSERT_EQ(i, next[t]) << "thread " << t;
      ++next[t];
      ++received;
    }
  }
  // A pusher calls `wake` after releasing the lock, so its item can be drained before the counter
  // rises; joining makes the count final.
  for (auto& th : threads) th.join();
  // Every drain that found items was preceded by exactly one wake-up.
  EXPECT_EQ(wakes.load(), drains);
}

TEST(MainQueue, PushAfterATakeSchedulesAgain) {
  int wakes = 0;
  MainQueue<int> queue([&] { ++wakes; });
  queue.push(1);
  queue.push(2);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(queue.take_all(), (std::vector<int>{1, 2}));
  queue.push(3);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(queue.close(), (std::vector<int>{3}));
  EXPECT_FALSE(queue.push(4));
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(queue.take_all().empty());
}

}  // namespace
}  // namespace vellicor::shell
