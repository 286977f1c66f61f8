/*
 * Checks the two text parsers on literal lines, then the table reader on a made-up folder tree and
 * on the live system. The made-up tree fixes exact results; the live one can only be checked for
 * facts this process knows about itself.
 */
#include "core/stats/proc_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/programs/test_support.h"

namespace vellicor {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(ParseProcStat, NameUpToTheLastParenthesisThenStateAndParent) {
  struct Case {
    const char* text;
    // nullopt means the line must be refused, and `parent` is then not compared.
    std::optional<std::string> name;
    std::uint32_t parent;
  };
  const Case cases[] = {
      {"1234 (bash) S 1200 1234 1234 34816 0\n", "bash", 1200},
      {"77 (we ird) (name)) R 5 77 77 0\n", "we ird) (name)", 5},
      {"9 () S 0 9 9\n", "", 0},
      {"9 (x\ny) S 3 9 9\n", "x\ny", 3},
      {"", std::nullopt, 0},
      {"12 bash S 1", std::nullopt, 0},
      {"12 (bash)", std::nullopt, 0},
      {"12 (bash) S", std::nullopt, 0},
      {"12 (bash) S -1 2", std::nullopt, 0},
      {"12 (bash) S 99999999999 2", std::nullopt, 0},
  };
  // Among the refused lines, "-1" fails because ids are unsigned and 99999999999 because it
  // exceeds 32 bits.
  for (const auto& c : cases) {
    const auto got = parse_proc_stat(c.text);
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->name, *c.name) << c.text;
    EXPECT_EQ(got->parent, c.parent) << c.text;
  }
}

TEST(ParseStatm, SecondNumberIsResidentPages) {
  EXPECT_EQ(parse_statm_resident("5000 1234 300 10 0 800 0\n"), 1234u);
  // Zero pages is a valid answer and must stay distinct from nullopt.
  EXPECT_EQ(parse_statm_resident("0 0 0 0 0 0 0\n"), 0u);
  EXPECT_EQ(parse_statm_resident("5000\n"), std::nullopt);
  EXPECT_EQ(parse_statm_resident("x 12"), std::nullopt);
  EXPECT_EQ(parse_statm_resident(""), std::nullopt);
}

// Of all these entries only 1 and 42 have a numeric name and two files that parse.
TEST(ReadProcessTable, SkipsWhatCannotBeReadOrParsed) {
  ScratchDir proc;
  write_file(proc / "1" / "stat", "1 (init) S 0 1 1 0\n");
  write_file(proc / "1" / "statm", "100 10 0 0 0 0 0\n");
  write_file(proc / "42" / "stat", "42 (my prog) R 1 42 42 0\n");
  write_file(proc / "42" / "statm", "100 3 0 0 0 0 0\n");
  write_file(proc / "43" / "stat", "43 (gone) S 1 43 43 0\n");  // statm missing: ended meanwhile
  write_file(proc / "44" / "stat", "garbage\n");
  write_file(proc / "44" / "statm", "1 1 0 0 0 0 0\n");
  // A valid `stat` under a name that is not a number; it has to be passed over because of the
  // name.
  write_file(proc / "self" / "stat", "1 (init) S 0 1 1 0\n");
  write_file(proc / "uptime", "1.0 1.0\n");

  const ProcessTable table = read_process_table(proc.path());
  ASSERT_EQ(table.size(), 2u);
  // The reader multiplies by the real page size even for a made-up tree, so the expected values
  // must use it too.
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(table.at(1).parent, std::nullopt);
  EXPECT_EQ(table.at(1).memory_bytes, 10 * page);
  EXPECT_EQ(table.at(42).parent, 1u);
  EXPECT_EQ(table.at(42).name, "my prog");
  EXPECT_EQ(table.at(42).memory_bytes, 3 * page);
}

TEST(ReadProcessTable, LiveTableHoldsThisProcessWithItsParent) {
  const ProcessTable table = read_process_table();
  const auto self = table.find(static_cast<std::uint32_t>(::getpid()));
  ASSERT_NE(self, table.end());
  EXPECT_EQ(self->second.parent, static_cast<std::uint32_t>(::getppid()));
  EXPECT_GT(self->second.memory_bytes, 0u);
  // A root that cannot be opened gives an empty table, not an error.
  EXPECT_EQ(read_process_table("/nonexistent-proc").size(), 0u);
}

}  // namespace
}  // namespace vellicor
