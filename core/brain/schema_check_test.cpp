/*
 * Drives check_schema with database files on disk. The parameterized test makes a file through
 * Brain::open, optionally changes it with SQL run by the sqlite helper, then reopens it as a plain
 * Connection and compares the outcome with the case's expected error. A separate test covers a
 * database that has no tables.
 */
#include "core/brain/schema_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/brain/brain.h"
#include "core/brain/test_sqlite.h"
#include "core/testing/kit.h"

namespace vellicor::brain {
namespace {

using ::testing::HasSubstr;

struct SchemaCase {
  const char* name;
  const char* change;  // SQL run on a file the app made; empty: none
  const char* error;   // part of the expected error; empty: the check passes
};

void PrintTo(const SchemaCase& c, std::ostream* out) { *out << c.name; }

class SchemaCheckTest : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaCheckTest, AcceptsOnlyTheSchemaThisBuildMakes) {
  const SchemaCase& c = GetParam();
  testing::ScratchDir dir;
  const auto path = dir.path() / "brain.sqlite";
  // The Brain is a temporary that is destroyed at the end of this check; the later steps work on
  // the file it leaves at path.
  ASSERT_TRUE(Brain::open(path).has_value());
  if (*c.change) {
    const auto run = sqlite(path, c.change);
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }
  auto db = Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db.has_value());
  const auto checked = check_schema(*db);
  if (*c.error) {
    ASSERT_FALSE(checked.has_value());
    EXPECT_THAT(checked.error().message(), HasSubstr(c.error));
  } else {
    EXPECT_TRUE(checked.has_value()) << checked.error().message();
  }
}

// MissingTable and MissingReviewColumn both alter handoffs, the last table compared, so the first
// three must match before the error arises. WithRows passes because the check compares column
// descriptions, not contents.
INSTANTIATE_TEST_SUITE_P(
    Files, SchemaCheckTest,
    ::testing::Values(
        SchemaCase{"AsMade", "", ""}, SchemaCase{"WithRows", "INSERT INTO projects VALUES ('p','p','/p',1,NULL);", ""},
        SchemaCase{"ExtraColumn", "ALTER TABLE tasks ADD COLUMN priority INTEGER;", "table tasks has columns"},
        SchemaCase{"MissingReviewColumn", "ALTER TABLE handoffs DROP COLUMN review_notes;",
                   "table handoffs has columns"},
        SchemaCase{"OtherType",
                   "DROP TABLE notes; CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT "
                   "NULL REFERENCES projects(id), task_id INTEGER REFERENCES tasks(id), kind TEXT NOT NULL, body BLOB "
                   "NOT NULL, author TEXT NOT NULL, author_session TEXT NOT NULL, created_at INTEGER NOT NULL);",
                   "table notes has columns"},
        SchemaCase{"MissingTable", "DROP TABLE handoffs;", "no table handoffs"}),
    [](const auto& info) { return std::string(info.param.name); });

// The new file has no tables, so the loop stops at projects, the first name in kBrainTables.
TEST(SchemaCheckEmptyFileTest, AnEmptyDatabaseIsRefused) {
  testing::ScratchDir dir;
  auto db = Connection::open(dir.path() / "empty.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db.has_value());
  const auto checked = check_schema(*db);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message(), "the brain has no table projects");
}

}  // namespace
}  // namespace vellicor::brain
