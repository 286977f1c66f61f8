/*
 * Checks how process information is read from /proc: first the two line parsers on literal text,
 * then the table, session and descendant queries on a scratch folder laid out like /proc, with a
 * few checks against the live system. Passing the scratch path in place of the default folder lets
 * a test invent parents, sessions and damaged entries at will. Each test that does so builds its
 * own folder, so process ids do not mix between tests.
 */
#include "core/os/proc_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/testing/kit.h"

namespace vellicor::os {
namespace {

using vellicor::testing::ScratchDir;
using vellicor::testing::write_file;

// A name may itself hold parentheses, spaces and newlines, so the fields can only be found from
// the last closing parenthesis. After it come state, parent, group and session: in "(bash) S 1200
// 1234 1230" the parent is 1200 and the session 1230.
TEST(ParseProcStat, NameUpToTheLastParenthesisThenStateAndParent) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
    std::uint32_t parent;
    std::uint32_t session;
  };
  // A missing parenthesis or session, a negative parent, or a number above the 32-bit limit of
  // 4294967295 must give no result rather than a partly filled one.
  const Case cases[] = {
      {"1234 (bash) S 1200 1234 1230 34816 0\n", "bash", 1200, 1230},
      {"77 (we ird) (name)) R 5 77 70 0\n", "we ird) (name)", 5, 70},
      {"9 () S 0 9 9\n", "", 0, 9},
      {"9 (x\ny) S 3 9 9\n", "x\ny", 3, 9},
      {"", std::nullopt, 0, 0},
      {"12 bash S 1 2 3", std::nullopt, 0, 0},
      {"12 (bash)", std::nullopt, 0, 0},
      {"12 (bash) S", std::nullopt, 0, 0},
      {"12 (bash) S 1 12", std::nullopt, 0, 0},
      {"12 (bash) S -1 2 3", std::nullopt, 0, 0},
      {"12 (bash) S 99999999999 2 3", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    const auto got = parse_proc_stat(c.text);
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->name, *c.name) << c.text;
    EXPECT_EQ(got->parent, c.parent) << c.text;
    EXPECT_EQ(got->session, c.session) << c.text;
  }
}

TEST(ParseStatm, SecondNumberIsResidentPages) {
  EXPECT_EQ(parse_statm_resident("5000 1234 300 10 0 800 0\n"), 1234u);
  EXPECT_EQ(parse_statm_resident("0 0 0 0 0 0 0\n"), 0u);
  EXPECT_EQ(parse_statm_resident("5000\n"), std::nullopt);
  // A valid second number does not rescue a line whose first field is no number.
  EXPECT_EQ(parse_statm_resident("x 12"), std::nullopt);
  EXPECT_EQ(parse_statm_resident(""), std::nullopt);
}

TEST(ReadProcessTable, SkipsWhatCannotBeReadOrParsed) {
  ScratchDir proc;
  write_file(proc / "1" / "stat", "1 (init) S 0 1 1 0\n");
  write_file(proc / "1" / "statm", "100 10 0 0 0 0 0\n");
  write_file(proc / "42" / "stat", "42 (my prog) R 1 42 42 0\n");
  write_file(proc / "42" / "statm", "100 3 0 0 0 0 0\n");
  write_file(proc / "43" / "stat", "43 (gone) S 1 43 43 0\n");  // statm missing: ended meanwhile
  write_file(proc / "44" / "stat", "garbage\n");
  write_file(proc / "44" / "statm", "1 1 0 0 0 0 0\n");
  write_file(proc / "self" / "stat", "1 (init) S 0 1 1 0\n");
  write_file(proc / "uptime", "1.0 1.0\n");

  const ProcessTable table = read_process_table(proc.path());
  // Of the numbered folders only 1 and 42 survive: 43 has no statm and 44 no parsable stat. The
  // assertion also guards the lookups below, since `at` throws for a missing key.
  ASSERT_EQ(table.size(), 2u);
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // The stat line says parent 0, which the table turns into "no parent", while `parse_proc_stat`
  // reports the plain 0.
  EXPECT_EQ(table.at(1).parent, std::nullopt);
  EXPECT_EQ(table.at(1).memory_bytes, 10 * page);
  EXPECT_EQ(table.at(42).parent, 1u);
  EXPECT_EQ(table.at(42).name, "my prog");
  EXPECT_EQ(table.at(42).memory_bytes, 3 * page);
}

TEST(SessionMembers, ProcessesWhoseSessionMatches) {
  ScratchDir proc;
  write_file(proc / "50" / "stat", "50 (bash) S 1 50 50 0\n");
  write_file(proc / "51" / "stat", "51 (sleep) S 50 51 50 0\n");  // own group, same session
  write_file(proc / "52" / "stat", "52 (other) S 1 52 52 0\n");
  // Session 500 begins with the digits of 50 but must not match it.
  write_file(proc / "53" / "stat", "53 (x) S 1 53 500 0\n");
  write_file(proc / "54" / "stat", "bad\n");
  auto members = session_members(50, proc.path());
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::uint32_t>{50, 51}));
  EXPECT_EQ(session_members(static_cast<std::uint32_t>(::getsid(0))).empty(), false);
}

TEST(Descendants, EveryLevelBelowTheRootOnceEvenThroughALoop) {
  ScratchDir proc;
  write_file(proc / "10" / "stat", "10 (guard) S 1 10 10 0\n");
  write_file(proc / "11" / "stat", "11 (agent) S 10 11 11 0\n");
  write_file(proc / "12" / "stat", "12 (tool) S 11 99 11 0\n");    // own group
  write_file(proc / "13" / "stat", "13 (daemon) S 10 13 13 0\n");  // orphan taken in by 10
  write_file(proc / "14" / "stat", "14 (deep) S 12 14 11 0\n");
  write_file(proc / "15" / "stat", "15 (stranger) S 1 15 15 0\n");
  write_file(proc / "16" / "stat", "16 (loop) S 17 16 16 0\n");  // a reused id pointing back
  write_file(proc / "17" / "stat", "17 (loop) S 16 17 16 0\n");
  auto below = descendants(10, proc.path());
  std::sort(below.begin(), below.end());
  // 11 and 13 are direct children, 12 comes through 11 and 14 through 12; their differing groups
  // and sessions play no part.
  EXPECT_EQ(below, (std::vector<std::uint32_t>{11, 12, 13, 14}));
  // 16 and 17 name each other as parent, so the walk must end by itself and leave its own root
  // out.
  auto looped = descendants(16, proc.path());
  EXPECT_EQ(looped, (std::vector<std::uint32_t>{17}));
  EXPECT_EQ(parent_of(12, proc.path()), 11u);
  EXPECT_EQ(parent_of(99, proc.path()), std::nullopt);
}

TEST(ReadProcessTable, LiveTableHoldsThisProcessWithItsParent) {
  const ProcessTable table = read_process_table();
  const auto self = table.find(static_cast<std::uint32_t>(::getpid()));
  ASSERT_NE(self, table.end());
  EXPECT_EQ(self->second.parent, static_cast<std::uint32_t>(::getppid()));
  EXPECT_GT(self->second.memory_bytes, 0u);
  EXPECT_EQ(read_process_table("/nonexistent-proc").size(), 0u);
}

}  // namespace
}  // namespace vellicor::os
