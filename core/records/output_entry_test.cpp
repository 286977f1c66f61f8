/*
 * Fixes the exact JSON text of a log row in both key orders, and the name of each kind.
 */
#include "core/records/output_entry.h"

#include <gtest/gtest.h>

namespace vellicor::records {
namespace {

TEST(OutputEntryJson, OrderedForEventsSortedForPages) {
  // The inner quotes check escaping in both forms, and the 13-digit time checks that it is written
  // out as a whole integer.
  const OutputEntry row{7, 1700000000123, OutputKind::tool, "ran \"ls\""};
  EXPECT_EQ(dump_compact(to_ordered_json(row)), R"({"seq":7,"ts":1700000000123,"kind":"tool","text":"ran \"ls\""})");
  EXPECT_EQ(dump_compact(to_json(row)), R"({"kind":"tool","seq":7,"text":"ran \"ls\"","ts":1700000000123})");
}

TEST(OutputEntryJson, KindNames) {
  EXPECT_EQ(name_of(OutputKind::agent), "agent");
  EXPECT_EQ(name_of(OutputKind::user), "user");
  EXPECT_EQ(name_of(OutputKind::tool), "tool");
  EXPECT_EQ(name_of(OutputKind::system), "system");
  EXPECT_EQ(name_of(OutputKind::error), "error");
}

}  // namespace
}  // namespace vellicor::records
