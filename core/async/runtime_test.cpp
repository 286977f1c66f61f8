#include "core/async/runtime.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "core/async/channel.h"

namespace vellicor::async {
namespace {

using namespace std::chrono;

TEST(Runtime, HundredTasksRunOnExactlyTwoThreads) {
  Runtime rt(2);
  std::mutex m;
  std::set<std::thread::id> threads;
  std::vector<JoinHandle<int>> handles;
  for (int i = 0; i < 100; ++i) {
    handles.push_back(spawn(rt, [](std::mutex& m, std::set<std::thread::id>& threads, int i) -> asio::awaitable<int> {
      for (int k = 0; k < 5; ++k) {
        {
          std::lock_guard lock(m);
          threads.insert(std::this_thread::get_id());
        }
        // Keep a worker busy for a moment so both get work.
        const auto until = steady_clock::now() + microseconds(200);
        while (steady_clock::now() < until) {
        }
        co_await sleep_for(microseconds(100));
      }
      co_return i;
    }(m, threads, i)));
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(handles[i].join_blocking(), i);
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(Runtime, JoinGivesNothingWhenTaskThrowsOrIsAborted) {
  Runtime rt(2);
  auto thrown = spawn(rt, []() -> asio::awaitable<int> {
    co_await sleep_for(milliseconds(1));
    throw std::runtime_error("boom");
  }());
  EXPECT_EQ(thrown.join_blocking(), std::nullopt);

  auto [tx, rx] = unbounded_channel<int>();
  auto waiting = spawn(rt, [](Receiver<int> rx) -> asio::awaitable<int> {
    co_await rx.recv();
    co_await sleep_for(hours(1));
    co_return 1;
  }(std::move(rx)));
  std::this_thread::sleep_for(milliseconds(10));
  waiting.abort();
  ASSERT_TRUE(waiting.wait_for(seconds(5)));
  EXPECT_EQ(waiting.join_blocking(), std::nullopt);
  EXPECT_FALSE(tx.send(1)) << "the aborted task's receiver is gone";

  auto slept = spawn(rt, []() -> asio::awaitable<int> {
    co_await sleep_for(hours(1));
    co_return 1;
  }());
  slept.abort();
  ASSERT_TRUE(slept.wait_for(seconds(5)));
  EXPECT_EQ(slept.join_blocking(), std::nullopt);
}

TEST(Runtime, VoidTaskAndJoinFromTask) {
  Runtime rt(2);
  auto inner = spawn(rt, []() -> asio::awaitable<void> { co_await sleep_for(milliseconds(5)); }());
  auto outer = spawn(rt, [](JoinHandle<std::monostate> h) -> asio::awaitable<bool> {
    co_return (co_await h.join()).has_value();
  }(inner));
  EXPECT_EQ(outer.join_blocking(), true);
}

TEST(Runtime, RunBlockingKeepsWorkersFree) {
  Runtime rt(2);
  // Four blocking jobs of 1.5 s on a two-worker runtime, plus a task that must not be held up.
  std::vector<JoinHandle<int>> jobs;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(spawn(rt, [](int i) -> asio::awaitable<int> {
      co_return co_await run_blocking([i] {
        std::this_thread::sleep_for(milliseconds(1500));
        return i * 10;
      });
    }(i)));
  }
  std::this_thread::sleep_for(milliseconds(10));
  auto quick = spawn(rt, []() -> asio::awaitable<int> { co_return 42; }());
  ASSERT_TRUE(quick.wait_for(milliseconds(1000))) << "a worker was blocked";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[i].join_blocking(), i * 10);

  auto failing = spawn(rt, []() -> asio::awaitable<int> {
    co_return co_await run_blocking([]() -> int { throw std::runtime_error("x"); });
  }());
  EXPECT_EQ(failing.join_blocking(), std::nullopt);
}

TEST(Runtime, StopWithTasksStillWaitingLeaksNothing) {
  auto [tx, rx] = unbounded_channel<int>();
  {
    Runtime rt(2);
    spawn(rt, [](Receiver<int> rx) -> asio::awaitable<void> { co_await rx.recv(); }(std::move(rx)));
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_FALSE(tx.receiver_alive()) << "the destroyed task released its receiver";
}

}  // namespace
}  // namespace vellicor::async
