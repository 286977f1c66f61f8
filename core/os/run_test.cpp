#include "core/os/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::live_group_members;
using testing::process_gone;
using testing::ScratchDir;
using testing::sh_script;

TEST(RunCaptured, CollectsBothStreamsAndTheExitCode) {
  auto run = run_captured(sh_script("echo out; echo err >&2; printf tail; exit 4"), 20s);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->out, "out\ntail");
  EXPECT_EQ(run->err, "err\n");
  EXPECT_EQ(run->exit_code, 4);
}

TEST(RunCaptured, DrainsBothPipesTogether) {
  // Each stream alone is far more than a pipe holds; reading one after the other would stall.
  auto run = run_captured(
      sh_script("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 10 /dev/zero >&2"), 30s);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->err.size(), 3000010u);
  EXPECT_EQ(run->out.size(), 2000000u);
  EXPECT_EQ(run->exit_code, 0);
}

TEST(RunCaptured, StandardInputIsEmpty) {
  auto run = run_captured(sh_script("cat; echo done"), 20s);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "done\n");
}

// The process id a script wrote into `p` with `echo $$`, once the line is complete; 0 when none came.
pid_t read_pid(const fs::path& p) {
  std::string text;
  eventually([&] {
    text = read_file_or_empty(p);
    return text.ends_with('\n');
  });
  return static_cast<pid_t>(std::atoi(text.c_str()));
}

TEST(RunCaptured, TimeLimitKillsTheGroup) {
  // A limit can pass before a loaded machine has even started the shell; such a try shows
  // nothing of the group, so it is made again with a longer limit.
  for (auto limit = 300ms;; limit *= 4) {
    const ScratchDir dir;
    const auto pid_file = dir / "pid";
    const auto start = std::chrono::steady_clock::now();
    auto run = run_captured(sh_script("echo $$ > " + pid_file.string() + "; sleep 600 & sleep 600"), limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, limit + 5s);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, RunFailure::Kind::timed_out);
    EXPECT_EQ(run.error().message(), "deadline has elapsed");
    const pid_t pid = static_cast<pid_t>(std::atoi(read_file_or_empty(pid_file).c_str()));
    if (pid <= 0 && limit < 20s) continue;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }));
    EXPECT_TRUE(process_gone(pid));
    break;
  }
}

// Past its limit a program gets SIGTERM first, so that it can clean up (as git removes its lock
// files), and SIGKILL only when it has not ended within the grace; in a job or not.
TEST(RunCaptured, TimeLimitEndsTheProgramTheWayThatLetsItCleanUp) {
  struct Case {
    bool job;
    bool ignores_term;
    std::string name;
  };
  const Case cases[] = {
      {true, false, "in a job, cleans up"},
      {false, false, "without a job, cleans up"},
      {true, true, "in a job, ignores SIGTERM"},
      {false, true, "without a job, ignores SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A limit can pass before a loaded machine has even started the shell; such a try shows
    // nothing of the program, so it is made again with a longer limit.
    for (auto limit = 300ms;; limit *= 4) {
      const ScratchDir dir;
      const auto pid_file = dir / "pid";
      const auto lock = dir / "held.lock";
      const std::string on_term = c.ignores_term ? "''" : "'rm -f " + lock.string() + "; exit 143'";
      SpawnRequest request = sh_script("trap " + on_term + " TERM; : > " + lock.string() + "; echo $$ > " +
                                       pid_file.string() + "; sleep 600 & wait; wait");
      request.job = c.job;
      auto run = run_captured(std::move(request), limit, nullptr, 200ms);
      ASSERT_FALSE(run);
      EXPECT_EQ(run.error().kind, RunFailure::Kind::timed_out);
      const pid_t pid = static_cast<pid_t>(std::atoi(read_file_or_empty(pid_file).c_str()));
      if (pid <= 0 && limit < 20s) continue;
      ASSERT_GT(pid, 0);
      EXPECT_TRUE(process_gone(pid)) << "reaped";
      EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }, 5s)) << "what it started has ended";
      EXPECT_EQ(fs::exists(lock), c.ignores_term) << "the program removed its lock on SIGTERM";
      break;
    }
  }
}

// A streamed run hands every byte on in order, and a reader that has read enough ends the child and
// everything it started at once, however much it had left to write.
TEST(RunStreamed, HandsTheOutputOnAsItComesAndEndsTheChildWhenTheReaderHasEnough) {
  std::string seen;
  auto whole = run_streamed(sh_script("seq 1 200000; echo err >&2; exit 3"), 30s, [&](std::string_view chunk) {
    seen.append(chunk);
    return true;
  });
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_FALSE(whole->cut_short);
  EXPECT_EQ(whole->exit_code, 3);
  EXPECT_EQ(whole->err, "err\n");
  EXPECT_TRUE(whole->out.empty());
  EXPECT_TRUE(seen.starts_with("1\n2\n3\n")) << seen.substr(0, 20);
  EXPECT_TRUE(seen.ends_with("199999\n200000\n"));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 200000);

  const ScratchDir dir;
  const auto pid_file = dir / "pid";
  std::size_t read = 0;
  // A writer that never ends by itself, and a child of it in the background.
  auto cut = run_streamed(sh_script("sleep 600 & echo $! > " + pid_file.string() + "; exec yes"), 60s,
                          [&](std::string_view chunk) {
                            read += chunk.size();
                            return read < (1u << 20);
                          });
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_TRUE(cut->cut_short);
  EXPECT_GE(read, 1u << 20);
  const pid_t background = read_pid(pid_file);
  ASSERT_GT(background, 0);
  EXPECT_TRUE(eventually([&] { return process_gone(background); }, 60s)) << "the child's job ends with it";
}

TEST(RunCaptured, CancelKillsTheChild) {
  const ScratchDir dir;
  const auto pid_file = dir / "pid";
  StopSignal cancel;
  pid_t pid = 0;
  // Cancelled once the child is surely running, however slow the machine is to start it.
  std::thread canceller([&] {
    pid = read_pid(pid_file);
    cancel.stop();
  });
  auto run = run_captured(sh_script("echo $$ > " + pid_file.string() + "; exec sleep 600"), 60s, &cancel);
  canceller.join();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::Kind::cancelled);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

// Processor time this thread has used so far.
std::chrono::microseconds thread_cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto total = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return total(usage.ru_utime) + total(usage.ru_stime);
}

TEST(RunCaptured, AJobWhoseGuardianDiesEndsTheRunWithoutSpinning) {
  // The guardian is killed once the program runs. On a loaded machine that can come before its report
  // of the start has reached this program, and the start fails: such a try shows nothing of the wait
  // for the program's end, so it is made again.
  for (int attempt = 1;; ++attempt) {
    const ScratchDir dir;
    const auto pid_file = dir / "pid";
    std::thread killer([&] {
      const pid_t pid = read_pid(pid_file);
      const std::optional<testing::ProcState> state = testing::proc_state(pid);
      // The program's parent is the job's guardian: it dies without reporting the program's end.
      if (pid > 0 && state && state->ppid > 1) ::kill(state->ppid, SIGKILL);
    });
    const auto cpu_before = thread_cpu_time();
    auto run = run_captured(sh_script("echo $$ > " + pid_file.string() + "; exec sleep 600"), 10s);
    const auto cpu_used = thread_cpu_time() - cpu_before;
    killer.join();
    if (!run && run.error().kind == RunFailure::Kind::start && attempt < 20) continue;
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_NE(run->exit_code, 0) << "an end that was never reported is no success";
    EXPECT_LT(cpu_used, 2s) << "the wait for the report spun";
    break;
  }
}

TEST(RunCaptured, StartFailureIsTheSpawnError) {
  SpawnRequest req;
  req.program = "/nonexistent/tool";
  auto run = run_captured(req, 5s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::Kind::start);
  EXPECT_EQ(run.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace vellicor::os
