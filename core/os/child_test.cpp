#include "core/os/child.h"

#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/os/spawner.h"
#include "core/os/test_helpers.h"

namespace vellicor::os {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::live_group_members;
using testing::process_gone;
using testing::proc_state;

ChildProcess start_sh(const std::string& script) {
  auto child = spawn(testing::sh_script(script));
  EXPECT_TRUE(child) << child.error().message();
  return std::move(*child);
}

TEST(ChildProcess, ExitCodesAreTheStatusOr128PlusTheSignal) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -INT $$", 130}, {"kill -KILL $$", 137},
      {"kill -TERM $$", 143},
  };
  for (const auto& [script, code] : cases) {
    auto child = start_sh(script);
    EXPECT_EQ(child.wait(), code) << script;
    EXPECT_EQ(child.reap(), code) << script;
  }
  EXPECT_EQ(exit_code_from_wait_status(W_EXITCODE(3, 0)), 3);
  EXPECT_EQ(exit_code_from_wait_status(W_EXITCODE(0, SIGINT)), 130);
  EXPECT_EQ(exit_code_from_wait_status(W_EXITCODE(0, SIGKILL) | WCOREFLAG), 137);
}

TEST(ChildProcess, KillEndsTheWholeGroupAndReaps) {
  auto child = start_sh("sleep 600 & sleep 600");
  const pid_t pid = child.pid();
  ASSERT_TRUE(eventually([&] { return live_group_members(pid).size() >= 2; }));
  EXPECT_EQ(child.kill_and_reap(5s), 137);
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }, 1s));
  EXPECT_TRUE(process_gone(pid));  // reaped: no zombie left
}

TEST(ChildProcess, WaitingDoesNotReapSoTheGroupStaysReachable) {
  auto child = start_sh("sleep 600 & exit 5");
  const pid_t pid = child.pid();
  EXPECT_EQ(child.wait(), 5);
  auto leader = proc_state(pid);
  ASSERT_TRUE(leader);
  EXPECT_EQ(leader->state, 'Z');
  EXPECT_EQ(live_group_members(pid).size(), 1u);  // the background sleep

  // Dropping the child ends what is left of its group, then reaps it.
  { ChildProcess gone = std::move(child); }
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }, 1s));
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 1s));
}

TEST(ChildProcess, WaitForGivesUpOnARunningChildAndDropKillsIt) {
  pid_t pid;
  {
    auto child = start_sh("exec sleep 600");
    pid = child.pid();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait_for(50ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(child.try_wait(), std::nullopt);
  }
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 1s));
}

TEST(ChildProcess, AWaitingThreadSeesAKillFromAnother) {
  auto child = start_sh("exec sleep 600");
  std::optional<int> seen;
  std::thread waiter([&] { seen = child.wait(); });
  std::this_thread::sleep_for(50ms);
  child.kill();
  waiter.join();
  EXPECT_EQ(seen, 137);
}

TEST(ChildProcess, DetachedChildRunsOnAndIsReapedWhenItEnds) {
  auto child = start_sh("sleep 0.3 & sleep 0.3");
  const pid_t pid = child.pid();
  child.detach();
  EXPECT_FALSE(child.try_wait());
  auto s = proc_state(pid);
  ASSERT_TRUE(s);
  EXPECT_NE(s->state, 'Z');
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 3s));
}

TEST(ChildProcess, MovedFromAndEmptyHandlesDoNothing) {
  ChildProcess empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.pid(), -1);
  EXPECT_EQ(empty.try_wait(), std::nullopt);
  empty.kill();
  auto child = start_sh("exit 7");
  ChildProcess moved = std::move(child);
  EXPECT_EQ(moved.wait(), 7);
  moved = ChildProcess();  // reaps the old one
}

}  // namespace
}  // namespace vellicor::os
