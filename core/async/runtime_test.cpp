#include "core/async/runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/async/channel.h"
#include "core/testing/kit.h"

namespace vellicor::async {
namespace {

using namespace std::chrono;

// A bound on waits that a working runtime ends at once: reached only when it hangs.
constexpr std::chrono::milliseconds kHang = seconds(60);

// Tasks that must run at the same time meet here: each notes its thread and holds its worker until
// all of them have come, or `bound` has passed.
class Meeting {
 public:
  explicit Meeting(std::size_t expected) : expected_(expected) {}

  // True when all came.
  bool arrive_and_wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    return changed_.wait_for(lock, bound, [&] { return threads_.size() >= expected_; });
  }

  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(m_);
    return threads_;
  }

 private:
  const std::size_t expected_;
  mutable std::mutex m_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
};

TEST(Runtime, RunsTasksOnTwoWorkersAtOnceAndNeverOnTheCaller) {
  Runtime rt(2);
  // Each task holds its worker until the other runs: only two workers running at once let both come.
  Meeting meeting(2);
  std::vector<JoinHandle<bool>> met;
  for (int i = 0; i < 2; ++i) {
    met.push_back(spawn(
        rt, [](Meeting& meeting) -> asio::awaitable<bool> { co_return meeting.arrive_and_wait(kHang); }(meeting)));
  }
  for (auto& h : met) EXPECT_EQ(h.join_blocking(), true) << "the tasks never ran at the same time";
  const std::vector<std::thread::id> workers = meeting.threads();
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_NE(workers[0], workers[1]);
  for (const auto& worker : workers) EXPECT_NE(worker, std::this_thread::get_id());

  // Whatever runs later runs on one of those two.
  std::vector<JoinHandle<std::thread::id>> later;
  for (int i = 0; i < 100; ++i) {
    later.push_back(spawn(rt, []() -> asio::awaitable<std::thread::id> {
      co_await sleep_for(microseconds(100));
      co_return std::this_thread::get_id();
    }()));
  }
  for (auto& h : later) {
    const std::optional<std::thread::id> ran_on = h.join_blocking();
    ASSERT_TRUE(ran_on.has_value());
    EXPECT_TRUE(*ran_on == workers[0] || *ran_on == workers[1]);
  }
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
  // Four blocking jobs on a two-worker runtime, all waiting at once at a gate, and a task that must
  // not be held up by them.
  auto gate = std::make_shared<testing::Gate>();
  const testing::GateOpener opener(gate);
  std::vector<JoinHandle<int>> jobs;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(spawn(rt, [](int i, std::shared_ptr<testing::Gate> gate) -> asio::awaitable<int> {
      auto work = [i, gate] { return gate->wait(kHang) ? i * 10 : -1; };
      const int result = co_await run_blocking(std::move(work));
      co_return result;
    }(i, gate)));
  }
  ASSERT_TRUE(gate->wait_for_waiters(4, kHang)) << "the blocking jobs took the workers";
  auto quick = spawn(rt, []() -> asio::awaitable<int> { co_return 42; }());
  ASSERT_TRUE(quick.wait_for(kHang)) << "a worker was blocked";
  EXPECT_EQ(quick.join_blocking(), 42);
  gate->open();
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
