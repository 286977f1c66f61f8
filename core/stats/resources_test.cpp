/*
 * Checks the summary on small hand-made process tables, where each expected total can be added up
 * by hand, then the JSON text, and last the live system with a real shell tree. The memory figures
 * in the tables are mostly distinct, so a wrong sum hints at which process was missed or counted
 * twice.
 */
#include "core/stats/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/os/spawner.h"
#include "core/testing/kit.h"

namespace vellicor::stats {
namespace {

// Keys each entry by its own pid. `emplace` keeps the first entry if a pid is repeated.
os::ProcessTable make_table(std::initializer_list<os::ProcessEntry> entries) {
  os::ProcessTable table;
  for (const auto& e : entries) table.emplace(e.pid, e);
  return table;
}

os::ProcessEntry proc(std::uint32_t pid, std::optional<std::uint32_t> parent, std::string name, std::uint64_t mem) {
  return os::ProcessEntry{pid, parent, std::move(name), mem};
}

// The tree of 10 holds 10, 11, 12 and the grandchild 13: four processes and 100 + 20 + 30 + 5 =
// 155 bytes. Its parent 1 and its sibling 20 stay out, and the two equal names appear once.
TEST(SummarizeResourceUsage, NothingTrackedCountsTheWholeOwnTree) {
  const auto table = make_table({
      proc(1, std::nullopt, "init", 1000),
      proc(10, 1, "vellicor", 100),
      proc(11, 10, "WebKitWebProcess", 20),
      proc(12, 10, "WebKitWebProcess", 30),
      proc(13, 11, "WebKitNetworkProcess", 5),
      proc(20, 1, "unrelated", 7),
  });
  const auto usage = summarize_resource_usage(table, 10, {});
  EXPECT_EQ(usage.app, (ProcessTotals{4, 155}));
  EXPECT_EQ(usage.app_process_names,
            (std::vector<std::string>{"WebKitNetworkProcess", "WebKitWebProcess", "vellicor"}));
  EXPECT_TRUE(usage.sessions.empty());
}

TEST(SummarizeResourceUsage, TrackedTreesCountUnderTheirIdNotUnderApp) {
  const auto table = make_table({
      proc(10, 1, "vellicor", 100),
      proc(30, 10, "bash", 4),   // a terminal's shell
      proc(31, 30, "sleep", 2),  // started by the shell
      proc(32, 31, "sleep", 1),
      proc(40, 10, "claude", 50),  // a headless agent
      proc(41, 10, "git", 3),
  });
  // 30 and 40 are children of 10 but tracked, which leaves 10 and 41 for `app`: 100 + 3 = 103. The
  // shell's tree is 4 + 2 + 1 = 7, and 99 is not in the table, so it keeps an entry of zeros.
  const TrackedProcesses tracked = {{"shell-1", 30}, {"abc123", 40}, {"gone", 99}};
  const auto usage = summarize_resource_usage(table, 10, tracked);
  EXPECT_EQ(usage.app, (ProcessTotals{2, 103}));
  EXPECT_EQ(usage.app_process_names, (std::vector<std::string>{"git", "vellicor"}));
  ASSERT_EQ(usage.sessions.size(), 3u);
  EXPECT_EQ(usage.sessions.at("shell-1"), (ProcessTotals{3, 7}));
  EXPECT_EQ(usage.sessions.at("abc123"), (ProcessTotals{1, 50}));
  EXPECT_EQ(usage.sessions.at("gone"), (ProcessTotals{0, 0}));
}

TEST(SummarizeResourceUsage, ParentLoopsEndAndCountEachProcessOnce) {
  // Reused ids can make parent links circular: 10 -> 11 -> 12 -> 10.
  const auto table = make_table({
      proc(10, 12, "a", 1),
      proc(11, 10, "b", 2),
      proc(12, 11, "c", 4),
      proc(13, 13, "self-parent", 8),
  });
  const auto usage = summarize_resource_usage(table, 10, {{"t", 12}, {"s", 13}});
  // The own walk stops at the tracked 12; the tracked walk from 12 runs round the loop once.
  EXPECT_EQ(usage.app, (ProcessTotals{2, 3}));
  // From 12 the walk meets 10, then 11, then 12 again and stops: 4 + 1 + 2 = 7.
  EXPECT_EQ(usage.sessions.at("t"), (ProcessTotals{3, 7}));
  // 13 is listed as its own child, yet it is counted once.
  EXPECT_EQ(usage.sessions.at("s"), (ProcessTotals{1, 8}));
}

// Tracking the own pid puts it among the excluded ids, but a walk always lists its start. Both
// trees therefore hold 10 and 11, and the same 101 bytes show up in both totals.
TEST(SummarizeResourceUsage, OwnProcessIsCountedEvenWhenTracked) {
  const auto table = make_table({proc(10, 1, "vellicor", 100), proc(11, 10, "child", 1)});
  const auto usage = summarize_resource_usage(table, 10, {{"me", 10}});
  EXPECT_EQ(usage.app, (ProcessTotals{2, 101}));
  EXPECT_EQ(usage.sessions.at("me"), (ProcessTotals{2, 101}));
}

TEST(SummarizeResourceUsage, NamesAreDecodedLossilyAndSortedByBytes) {
  const auto table = make_table({
      proc(10, 1, "b", 0),
      proc(11, 10,
           "\xff"
           "x",
           0),
      proc(12, 10, "B", 0),
      proc(13, 10, "\xc3\xa9t\xc3\xa9", 0),
      proc(14, 10, "b", 0),
  });
  const auto usage = summarize_resource_usage(table, 10, {});
  // The invalid byte FF becomes the replacement character EF BF BD. Order goes by byte value: "B"
  // (42), "b" (62), é (C3), then EF. The second "b" is merged.
  EXPECT_EQ(usage.app_process_names, (std::vector<std::string>{"B", "b", "\xc3\xa9t\xc3\xa9", "\xef\xbf\xbdx"}));
}

TEST(ResourceUsageJson, KeysSortedAtEveryDepth) {
  ResourceUsage usage;
  // The struct takes the process count first, whereas the JSON puts `memory_bytes` first because
  // its keys are sorted.
  usage.app = {3, 4096};
  usage.app_process_names = {"a", "b"};
  usage.sessions["z"] = {0, 0};
  usage.sessions["a"] = {1, 2};
  EXPECT_EQ(dump_compact(resource_usage_json(usage)),
            R"({"app":{"memory_bytes":4096,"processes":3},"app_process_names":["a","b"],)"
            R"("sessions":{"a":{"memory_bytes":2,"processes":1},"z":{"memory_bytes":0,"processes":0}}})");
  EXPECT_EQ(dump_compact(resource_usage_json(ResourceUsage{})),
            R"({"app":{"memory_bytes":0,"processes":0},"app_process_names":[],"sessions":{}})");
}

// Other children of the test process may be running, so only lower limits are checked.
TEST(CollectResourceUsage, ThisProcessIsCounted) {
  const auto usage = collect_resource_usage({});
  EXPECT_GE(usage.app.processes, 1u);
  EXPECT_GT(usage.app.memory_bytes, 0u);
  EXPECT_FALSE(usage.app_process_names.empty());
}

TEST(CollectResourceUsage, AShellTreeCountsUnderItsIdAndADeadOneGivesZero) {
  using namespace std::chrono_literals;
  os::SpawnRequest request;
  request.program = "sh";
  // The shell starts two background children, and `wait` keeps it alive as the top of the tree.
  request.args = {"-c", "sleep 100 & sleep 100 & wait"};
  auto shell = os::spawn(request);
  ASSERT_TRUE(shell.has_value()) << shell.error().message();
  const auto pid = static_cast<std::uint32_t>(shell->pid());

  ResourceUsage usage;
  // The shell starts its children some time after `spawn` returns, so readings are repeated until
  // all three processes show up. The last reading stays in `usage` for the checks below.
  testing::eventually(
      [&] {
        usage = collect_resource_usage({{"shell-1", pid}});
        return usage.sessions.at("shell-1").processes == 3;
      },
      10s);
  const ProcessTotals tree = usage.sessions.at("shell-1");
  EXPECT_EQ(tree.processes, 3u);  // sh and its two sleeps
  EXPECT_GT(tree.memory_bytes, 0u);
  const auto& names = usage.app_process_names;
  // The shell was started from this process, so its names would turn up under `app` if the tracked
  // tree were not cut out.
  EXPECT_EQ(std::find(names.begin(), names.end(), "sleep"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "sh"), names.end());

  // Reaping matters as well as killing: a dead process that has not been waited for keeps its
  // /proc entry and could still be counted.
  shell->kill_and_reap(5s);
  const auto after = collect_resource_usage({{"shell-1", pid}});
  EXPECT_EQ(after.sessions.at("shell-1"), (ProcessTotals{0, 0}));
  EXPECT_EQ(dump_compact(resource_usage_json(after)["sessions"]), R"({"shell-1":{"memory_bytes":0,"processes":0}})");
}

}  // namespace
}  // namespace vellicor::stats
