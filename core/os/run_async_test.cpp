/*
 * Runs real shell scripts through the async wrapper, once to the end and once abandoned halfway.
 */
#include "core/os/run_async.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/files.h"
#include "core/testing/block_on.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::process_gone;
using testing::sh_script;

TEST(RunCapturedAsync, GivesTheRunsOutput) {
  async::Runtime rt(2);
  auto run = vellicor::testing::block_on(rt, run_captured_async(sh_script("echo hi; exit 2"), 20s));
  // The outer value is what `block_on` returns and the inner one the run's own result, so both are
  // checked.
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->out, "hi\n");
  EXPECT_EQ((*run)->exit_code, 2);
}

TEST(RunCapturedAsync, AnAbandonedRunKillsTheChild) {
  const testing::ScratchDir dir;
  const fs::path pid_file = dir / "pid";
  async::Runtime rt(2);
  // `exec` keeps the shell's process id, so the number in the file is that of the sleep itself.
  auto handle =
      async::spawn(rt, run_captured_async(sh_script("echo $$ > " + pid_file.string() + "; exec sleep 600"), 600s));
  std::string text;
  ASSERT_TRUE(eventually([&] {
    text = read_file_or_empty(pid_file);
    // The file may be seen before its line is complete; the newline shows that the whole number is
    // there.
    return text.ends_with('\n');
  }));
  const pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
  ASSERT_GT(pid, 0);
  handle.abort();
  EXPECT_FALSE(handle.join_blocking().has_value());
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

}  // namespace
}  // namespace vellicor::os
