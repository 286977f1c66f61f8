/*
 * Exercises the test kit's helpers against real folders, environment variables, child processes
 * and threads. The tests share no state: each makes its own folder or objects, and the variables
 * they touch are restored or unset again. Where a result depends on another thread, the test waits
 * for a condition with a generous bound, so a slow machine delays it rather than failing it. Short
 * bounds of milliseconds stand only where the timeout itself is the expected result.
 */
#include "core/testing/kit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "core/testing/block_on.h"

namespace vellicor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ScratchDirTest, IsAFreshCanonicalFolderRemovedWithLockedSubfolders) {
  // Declared outside the block, so the path can still be checked once the ScratchDir is gone.
  fs::path kept;
  {
    ScratchDir dir;
    kept = dir.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    EXPECT_EQ(fs::canonical(kept), kept);
    ScratchDir other;
    EXPECT_NE(other.path(), kept);
    // For an ordinary user, mode 0 on the inner folder blocks listing it and 0500 on its parent
    // blocks deleting from it, so removal has to restore permissions on the way down.
    write_file(dir / "locked" / "inner" / "f", "x");
    ::chmod((dir / "locked" / "inner").c_str(), 0);
    ::chmod((dir / "locked").c_str(), 0500);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(ScopedEnvTest, SetsOrUnsetsAndRestoresWhatWasThere) {
  constexpr const char* kName = "VELLICOR_KIT_TEST_VAR";
  struct Case {
    std::optional<std::string> before, during;
  };
  // The pair "old" and nullopt, for example, must read as unset inside the block and as "old"
  // after it.
  const Case cases[] = {{std::nullopt, "set"}, {"old", "new"}, {"old", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    if (c.before)
      ::setenv(kName, c.before->c_str(), 1);
    else
      ::unsetenv(kName);
    {
      ScopedEnv env(kName, c.during);
      const char* now = std::getenv(kName);
      // Mapping a null result to nullopt keeps an unset variable distinct from one set to an empty
      // string.
      EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.during);
    }
    const char* after = std::getenv(kName);
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.before);
  }
  ::unsetenv(kName);
}

TEST(WriteFileTest, ReplacesContentAndSetsTheModeOverTheUmask) {
  ScratchDir dir;
  const fs::path p = dir / "a" / "b.txt";
  write_file(p, "a much longer first content");
  // Shorter than the first content, so a write that did not truncate would leave a tail. The
  // explicit length 9 (3 + 1 + 5) keeps the zero byte and what follows it.
  write_file(p, std::string("two\0bytes", 9), 0600);
  std::ifstream in(p, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), std::string("two\0bytes", 9));
  // The file already existed with another mode, and a mode passed to open counts only on creation,
  // so this shows that it is set separately.
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THROW(write_file(p / "under-a-file", "x"), std::exception);
}

TEST(RunProgramTest, ScriptOutputBothStreamsAndExitCode) {
  ScratchDir dir;
  write_script(dir / "s", "echo out; echo err >&2; exit 3\n");
  const ProgramRun run = run_program({(dir / "s").string()});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, "out\nerr\n");
  // The shell kills itself with SIGTERM, which is 15, so the expected code is 143.
  EXPECT_EQ(run_program({"sh", "-c", "kill -TERM $$"}).exit_code, 128 + SIGTERM);
  EXPECT_EQ(run_program({(dir / "missing").string()}).exit_code, -1);
}

TEST(RunProgramWithTest, SetsAndUnsetsVariablesAndFeedsTheInput) {
  ScratchDir dir;
  // Gives the parent a value to inherit, so the child sees the variable unset only if the bare
  // name really removed it.
  ScopedEnv gone("VELLICOR_KIT_GONE", "inherited");
  // The shell's ${NAME-unset} falls back only for an unset variable, not an empty one. The space
  // in the value and the quote in the file name must survive the trip.
  const ProgramRun run =
      run_program_with({"VELLICOR_KIT_SET=a b", "VELLICOR_KIT_GONE"},
                       {"sh", "-c", "echo \"[$VELLICOR_KIT_SET] [${VELLICOR_KIT_GONE-unset}]\"; cat"},
                       dir / "it's input", "line 1\nline 2\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "[a b] [unset]\nline 1\nline 2\n");
}

TEST(TreeContentsTest, EveryPathWithItsBytesFoldersAndLinksUnfollowed) {
  ScratchDir dir;
  write_file(dir / "a" / "f", std::string("by\xfftes"));
  fs::create_directory(dir / "empty");
  fs::create_symlink("a/f", dir / "link");
  // The target does not exist, so listing this entry works only when the link itself is read.
  fs::create_symlink("../nowhere", dir / "a" / "dangling");
  EXPECT_EQ(tree_contents(dir.path()), (std::map<std::string, std::string>{{"a", "(folder)"},
                                                                           {"a/dangling", "-> ../nowhere"},
                                                                           {"a/f", "by\xfftes"},
                                                                           {"empty", "(folder)"},
                                                                           {"link", "-> a/f"}}));
}

TEST(EventuallyTest, TrueOnceThePredicateHoldsFalseAfterTheTimeout) {
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    flag = true;
  });
  EXPECT_TRUE(eventually([&] { return flag.load(); }, 10s));
  setter.join();
  int calls = 0;
  // The predicate is false on calls 1 and 2 and true on call 3.
  EXPECT_TRUE(eventually([&] { return ++calls == 3; }, 60s)) << "it asks again until the predicate holds";
  EXPECT_FALSE(eventually([] { return false; }, 30ms));
}

TEST(GateTest, HoldsItsWaitersUntilOpenedAndLetsLaterOnesThrough) {
  Gate gate;
  std::vector<std::thread> waiters;
  std::atomic<int> through = 0;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (gate.wait(60s)) ++through;
    });
  }
  // Without this wait, a count of zero below could merely mean that the threads had not reached
  // the gate yet.
  ASSERT_TRUE(gate.wait_for_waiters(2, 60s));
  EXPECT_EQ(through, 0);
  gate.open();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(through, 2);
  EXPECT_TRUE(gate.wait(0ms)) << "an open gate holds nobody";
  EXPECT_FALSE(Gate().wait(10ms)) << "a closed one gives up at its bound";
  // Both threads have left the gate, so the waiter count is back to 0 and one waiter is never
  // reached.
  EXPECT_FALSE(gate.wait_for_waiters(1, 10ms));

  const auto shared = std::make_shared<Gate>();
  { const GateOpener opener(shared); }
  EXPECT_TRUE(shared->wait(0ms)) << "the opener opened it as it went";
}

TEST(RecorderTest, WaitsForItemsFromAnotherThreadAndGivesWhatIsThereOnTimeout) {
  Recorder<int> rec;
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) rec.record(i);
  });
  EXPECT_EQ(rec.wait_for(3, 10s), (std::vector<int>{0, 1, 2}));
  producer.join();
  // No fourth item comes, so the wait runs out and hands back the three.
  EXPECT_EQ(rec.wait_for(4, 10ms).size(), 3u);
  EXPECT_EQ(rec.size(), 3u);
}

TEST(BlockOnTest, GivesTheResultOrThrowsWhenTheTaskHangs) {
  async::Runtime rt{2};
  EXPECT_EQ(block_on(rt, []() -> asio::awaitable<int> { co_return 7; }()), std::optional<int>(7));
  EXPECT_THROW(block_on(
                   rt,
                   []() -> asio::awaitable<int> {
                     co_await async::sleep_for(std::chrono::hours(1));
                     co_return 0;
                   }(),
                   20ms),
               std::runtime_error);
}

}  // namespace
}  // namespace vellicor::testing
