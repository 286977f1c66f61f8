#include "core/os/run_async.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/os/test_helpers.h"
#include "core/testing/block_on.h"

namespace vellicor::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::sh_script;
using testing::process_gone;

TEST(RunCapturedAsync, GivesTheRunsOutput) {
  async::Runtime rt(2);
  auto run = vellicor::testing::block_on(rt, run_captured_async(sh_script("echo hi; exit 2"), 20s));
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->out, "hi\n");
  EXPECT_EQ((*run)->exit_code, 2);
}

TEST(RunCapturedAsync, AnAbandonedRunKillsTheChild) {
  const fs::path pid_file = fs::temp_directory_path() / ("vellicor-run-async-" + std::to_string(::getpid()));
  async::Runtime rt(2);
  auto handle =
      async::spawn(rt, run_captured_async(sh_script("echo $$ > " + pid_file.string() + "; exec sleep 600"), 600s));
  pid_t pid = 0;
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(pid_file);
    return static_cast<bool>(in >> pid);
  }));
  fs::remove(pid_file);
  handle.abort();
  EXPECT_FALSE(handle.join_blocking().has_value());
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 1s));
}

}  // namespace
}  // namespace vellicor::os
