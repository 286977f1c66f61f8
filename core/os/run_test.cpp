#include "core/os/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/os/test_helpers.h"

namespace vellicor::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::sh_script;
using testing::live_group_members;
using testing::process_gone;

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

fs::path temp_file(const char* name) {
  return fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
}

pid_t read_pid(const fs::path& p) {
  pid_t pid = 0;
  eventually([&] {
    std::ifstream in(p);
    return static_cast<bool>(in >> pid);
  });
  return pid;
}

TEST(RunCaptured, TimeLimitKillsTheGroup) {
  const auto pid_file = temp_file("vellicor-run-limit");
  const auto start = std::chrono::steady_clock::now();
  auto run = run_captured(sh_script("echo $$ > " + pid_file.string() + "; sleep 600 & sleep 600"), 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::Kind::timed_out);
  EXPECT_EQ(run.error().message(), "deadline has elapsed");
  const pid_t pid = read_pid(pid_file);
  fs::remove(pid_file);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }, 1s));
  EXPECT_TRUE(process_gone(pid));
}

TEST(RunCaptured, CancelKillsTheChild) {
  const auto pid_file = temp_file("vellicor-run-cancel");
  StopSignal cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.stop();
  });
  auto run = run_captured(sh_script("echo $$ > " + pid_file.string() + "; exec sleep 600"), 60s, &cancel);
  canceller.join();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::Kind::cancelled);
  const pid_t pid = read_pid(pid_file);
  fs::remove(pid_file);
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 1s));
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
