#include "core/os/child.h"

#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/os/spawner.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::os {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::live_group_members;
using testing::proc_state;
using testing::process_gone;

ChildProcess start_sh(const std::string& script, bool job = true) {
  auto req = testing::sh_script(script);
  req.job = job;
  auto child = spawn(req);
  EXPECT_TRUE(child) << child.error().message();
  EXPECT_EQ(child->has_job(), job);
  return std::move(*child);
}

// The agent probe (see probe.cpp) with its leftovers: a child in a group of its own, a setsid
// daemon and a child that ignores SIGTERM and SIGHUP, all carrying `marker`.
struct Agent {
  ChildProcess child;
  std::string marker;
};

Agent start_agent(bool exit_when_ready) {
  Agent agent;
  agent.marker = testing::new_marker("child");
  auto out = make_pipe();
  EXPECT_TRUE(out);
  SpawnRequest req;
  req.program = VELLICOR_OS_PROBE;
  req.args = {"agent", agent.marker};
  if (exit_when_ready) req.args.push_back("exit");
  req.stdout_fd = out->write.get();
  auto child = spawn(req);
  EXPECT_TRUE(child) << child.error().message();
  out->write.reset();
  const std::string line = testing::read_line(out->read.get());
  EXPECT_EQ(line, "ready");
  agent.child = std::move(*child);
  // The agent and its three, or the three alone.
  const std::size_t expected = exit_when_ready ? 3 : 4;
  EXPECT_TRUE(eventually([&] { return testing::processes_marked(agent.marker).size() == expected; }));
  return agent;
}

TEST(ChildProcess, ExitCodesAreTheStatusOr128PlusTheSignal) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"exit 0", 0},         {"exit 3", 3},          {"exit 255", 255},
      {"kill -INT $$", 130}, {"kill -KILL $$", 137}, {"kill -TERM $$", 143},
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
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }));
  EXPECT_TRUE(process_gone(pid));  // reaped: no zombie left
}

TEST(ChildProcess, WaitingDoesNotReapSoTheGroupStaysReachable) {
  auto child = start_sh("sleep 600 & exit 5", false);
  const pid_t pid = child.pid();
  EXPECT_EQ(child.wait(), 5);
  auto leader = proc_state(pid);
  ASSERT_TRUE(leader);
  EXPECT_EQ(leader->state, 'Z');
  EXPECT_EQ(live_group_members(pid).size(), 1u);  // the background sleep

  // Dropping the child ends what is left of its group, then reaps it.
  { ChildProcess gone = std::move(child); }
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }));
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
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
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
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
  // It ends once the test lays down the gate file (or its folder goes), however long the test takes
  // to get there.
  const testing::ScratchDir dir;
  const auto gate = dir / "go";
  const std::string wait_for_gate = testing::sh_wait_for_file(gate, dir.path());
  auto child = start_sh("(" + wait_for_gate + ") & " + wait_for_gate);
  const pid_t pid = child.pid();
  child.detach();
  EXPECT_FALSE(child.try_wait());
  auto s = proc_state(pid);
  ASSERT_TRUE(s);
  EXPECT_NE(s->state, 'Z');
  testing::write_file(gate, "");
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

TEST(Job, EndingTheJobEndsEveryProcessThatDescendsFromTheChild) {
  enum class End { kill_and_reap, kill_then_wait, drop };
  for (const End end : {End::kill_and_reap, End::kill_then_wait, End::drop}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto agent = start_agent(false);
    switch (end) {
      case End::kill_and_reap: EXPECT_EQ(agent.child.kill_and_reap(5s), 137); break;
      case End::kill_then_wait:
        agent.child.kill();
        // The end is reported once nothing of the job is left.
        EXPECT_EQ(agent.child.wait(), 137);
        EXPECT_TRUE(testing::processes_marked(agent.marker).empty());
        break;
      case End::drop: agent.child = ChildProcess(); break;
    }
    EXPECT_TRUE(eventually([&] { return testing::processes_marked(agent.marker).empty(); }));
  }
  EXPECT_TRUE(eventually([] { return testing::zombie_children() == 0; }));
}

TEST(Job, OutlivesItsFirstProcessUntilReleased) {
  auto agent = start_agent(true);
  EXPECT_EQ(agent.child.wait(), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(testing::processes_marked(agent.marker).size(), 3u);
  // Reaping the child releases the job, which ends what it left behind.
  EXPECT_EQ(agent.child.reap(), 0);
  EXPECT_TRUE(eventually([&] { return testing::processes_marked(agent.marker).empty(); }));
}

TEST(Job, PidIsTheProgramsOwnAndProgramsMeantToOutliveUsHaveNoJob) {
  auto out = make_pipe();
  ASSERT_TRUE(out);
  auto req = testing::sh_script("echo $$");
  req.stdout_fd = out->write.get();
  auto child = spawn(req);
  ASSERT_TRUE(child);
  out->write.reset();
  EXPECT_TRUE(child->has_job());
  std::string text(32, '\0');
  text.resize(static_cast<std::size_t>(std::max<ssize_t>(::read(out->read.get(), text.data(), text.size()), 0)));
  EXPECT_EQ(text, std::to_string(child->pid()) + "\n");
  EXPECT_EQ(child->reap(), 0);

  auto outside = testing::sh_script("exit 0");
  outside.die_with_parent = false;
  auto free_child = spawn(outside);
  ASSERT_TRUE(free_child);
  EXPECT_FALSE(free_child->has_job());
  EXPECT_EQ(free_child->reap(), 0);
}

TEST(Job, AWaitingGuardianThatWasKilledIsReplaced) {
  // After a job's start the spawner keeps a guardian waiting for the next job.
  EXPECT_EQ(start_sh("exit 0").reap(), 0);
  std::vector<pid_t> waiting;
  ASSERT_TRUE(eventually([&] {
    waiting = testing::job_guardians(::getpid(), true);
    return !waiting.empty();
  }));
  for (const pid_t pid : waiting) ::kill(pid, SIGKILL);
  ASSERT_TRUE(eventually([&] { return std::ranges::all_of(waiting, testing::process_ended); }));
  auto child = start_sh("exit 4");
  EXPECT_EQ(child.reap(), 4);
  // Reaped, not left a zombie. (A guardian whose job has just ended looks the same while it exits;
  // the background reaper collects that one.)
  for (const pid_t pid : waiting) EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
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
