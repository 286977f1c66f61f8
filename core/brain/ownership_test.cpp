// Which files the app and the agents' brain MCP servers take for the brain: one decision, from the
// application id and the whole schema, for both.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/brain/agent_brain.h"
#include "core/brain/brain.h"
#include "core/brain/schema.h"
#include "core/brain/test_sqlite.h"
#include "core/testing/kit.h"

namespace vellicor::brain {
namespace {

using ::testing::HasSubstr;

constexpr const char* kForeign = "belongs to another program; it was left as it is";
constexpr const char* kNotYet = "is not a brain the app has opened yet; it was left as it is";

struct OwnershipCase {
  const char* name;
  bool from_scratch;      // else `sql` changes a file the app made
  std::string sql;        // run through the sqlite3 program; empty: none
  const char* server;     // the brain MCP server's refusal; empty: it takes the file
  const char* app;        // the app's refusal; empty: it takes the file
  bool analyzed = false;  // `sql` leaves SQLite's statistics table in the file
};

void PrintTo(const OwnershipCase& c, std::ostream* out) { *out << c.name; }

class OwnershipTest : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(OwnershipTest, BothProgramsDecideAlikeAndLeaveRefusedFilesAsTheyAre) {
  const OwnershipCase& c = GetParam();
  testing::ScratchDir dir;
  const auto path = dir.path() / "brain.sqlite";
  if (!c.from_scratch) {
    ASSERT_TRUE(Brain::open(path).has_value());
  }
  if (!c.sql.empty()) {
    const auto run = sqlite(path, c.sql);
    ASSERT_EQ(run.exit_code, 0) << run.output;
  } else if (c.from_scratch) {
    ASSERT_TRUE(write_file_atomic(path, ""));
  }
  if (c.analyzed) {
    const auto stats = sqlite(path, "SELECT count(*) FROM sqlite_master WHERE name='sqlite_stat1';");
    ASSERT_EQ(stats.output, "1\n");
  }
  const std::string before = read_file_or_empty(path);

  const auto server = AgentBrain::open(path, "shop", AuthorIdentity{"alice", "claude", "s1"});
  if (*c.server) {
    ASSERT_FALSE(server.has_value());
    EXPECT_EQ(server.error().message(), "database error: " + path.string() + " " + c.server);
    EXPECT_TRUE(read_file_or_empty(path) == before);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  } else {
    EXPECT_TRUE(server.has_value()) << server.error().message();
  }

  const auto app = Brain::open(path);
  if (*c.app) {
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().message(), "database error: " + path.string() + " " + c.app);
    EXPECT_TRUE(read_file_or_empty(path) == before);
  } else {
    ASSERT_TRUE(app.has_value()) << app.error().message();
    EXPECT_TRUE((*app)->projects().has_value());
    // Once the app has opened it, the file is the brain for both.
    EXPECT_TRUE(AgentBrain::open(path, "shop", AuthorIdentity{"alice", "claude", "s1"}).has_value());
  }
}

const std::string kOurId = "PRAGMA application_id=" + std::to_string(kBrainApplicationId) + ";";
// Rows, and a query that uses an index, so that "PRAGMA optimize" finds a table worth analyzing.
const std::string kRowsAndAQuery =
    "INSERT INTO projects VALUES ('p','p','/p',1,NULL);"
    "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('p','note','b','a','s',1);"
    "SELECT count(*) FROM notes WHERE project_id='p';";

// The notes table made anew with the brain's columns and index and one constraint more.
const std::string kNotesWithAUniqueConstraint =
    "DROP TABLE notes; CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL REFERENCES "
    "projects(id), task_id INTEGER REFERENCES tasks(id), kind TEXT NOT NULL, body TEXT NOT NULL, author TEXT NOT NULL, "
    "author_session TEXT NOT NULL, created_at INTEGER NOT NULL, UNIQUE (project_id, created_at));"
    "CREATE INDEX idx_notes_project ON notes(project_id, id);";

INSTANTIATE_TEST_SUITE_P(
    Files, OwnershipTest,
    ::testing::Values(
        OwnershipCase{"AsMade", false, "", "", ""},
        OwnershipCase{"WithRows", false, "INSERT INTO projects VALUES ('p','p','/p',1,NULL);", "", ""},
        OwnershipCase{"Empty", true, "", kNotYet, ""},
        OwnershipCase{"MadeBeforeTheIdWasSet", false, "PRAGMA application_id=0;", kNotYet, ""},
        OwnershipCase{"MadeBeforeTheReviewColumns", false,
                      "PRAGMA application_id=0; ALTER TABLE handoffs DROP COLUMN review_notes;", kNotYet, ""},
        // SQLite's own upkeep, as database browsers and scripts run it, leaves the file ours.
        OwnershipCase{"Analyzed", false, "ANALYZE;", "", "", true},
        OwnershipCase{"Optimized", false, kRowsAndAQuery + "PRAGMA optimize;", "", "", true},
        OwnershipCase{"AnalyzedBeforeTheIdWasSet", false, "PRAGMA application_id=0; ANALYZE;", kNotYet, "", true},
        OwnershipCase{"AnalyzedWithAnExtraTable", false, "CREATE TABLE settings (k, v); ANALYZE;", kForeign, kForeign,
                      true},
        OwnershipCase{"AnalyzedUnderAnotherId", false, "PRAGMA application_id=1234; ANALYZE;", kForeign, kForeign,
                      true},
        OwnershipCase{"AnalyzedTablesOfItsOwn", true,
                      "CREATE TABLE settings (k, v); CREATE INDEX settings_k ON settings(k);"
                      "INSERT INTO settings VALUES (1, 2); ANALYZE;",
                      kForeign, kForeign, true},
        // A UNIQUE constraint of its own: SQLite's index for it is part of the schema.
        OwnershipCase{"ExtraUniqueConstraint", false, kNotesWithAUniqueConstraint, kForeign, kForeign},
        OwnershipCase{"ExtraUniqueConstraintBeforeTheIdWasSet", false,
                      "PRAGMA application_id=0;" + kNotesWithAUniqueConstraint, kForeign, kForeign},
        OwnershipCase{"ExtraColumn", false, "ALTER TABLE tasks ADD COLUMN priority INTEGER;", kForeign, kForeign},
        OwnershipCase{"MissingReviewColumn", false, "ALTER TABLE handoffs DROP COLUMN review_notes;", kForeign,
                      kForeign},
        OwnershipCase{"OtherType", false,
                      "DROP TABLE notes; CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT "
                      "NULL REFERENCES projects(id), task_id INTEGER REFERENCES tasks(id), kind TEXT NOT NULL, body "
                      "BLOB NOT NULL, author TEXT NOT NULL, author_session TEXT NOT NULL, created_at INTEGER NOT "
                      "NULL); CREATE INDEX idx_notes_project ON notes(project_id, id);",
                      kForeign, kForeign},
        OwnershipCase{"MissingTable", false, "DROP TABLE handoffs;", kForeign, kForeign},
        OwnershipCase{"MissingIndex", false, "DROP INDEX idx_notes_project;", kForeign, kForeign},
        OwnershipCase{"IndexOnOtherColumns", false,
                      "DROP INDEX idx_notes_project; CREATE INDEX idx_notes_project ON notes(author);", kForeign,
                      kForeign},
        OwnershipCase{"AnotherApplicationId", false, "PRAGMA application_id=1234;", kForeign, kForeign},
        OwnershipCase{"ExtraTable", false, "CREATE TABLE settings (k, v);", kForeign, kForeign},
        OwnershipCase{"Trigger", false,
                      "CREATE TRIGGER stamp AFTER INSERT ON notes BEGIN UPDATE notes SET kind='x' WHERE id=new.id; "
                      "END;",
                      kForeign, kForeign},
        OwnershipCase{"View", false, "CREATE VIEW open_tasks AS SELECT * FROM tasks WHERE status='open';", kForeign,
                      kForeign},
        OwnershipCase{"ExtraIndex", false, "CREATE INDEX idx_extra ON notes(author);", kForeign, kForeign},
        OwnershipCase{"OurIdOnProjectsOfItsOwn", true,
                      kOurId + "CREATE TABLE projects (id TEXT PRIMARY KEY, title TEXT);", kForeign, kForeign},
        OwnershipCase{"OurIdOnTablesOfItsOwn", true, kOurId + "CREATE TABLE settings (k, v);", kForeign, kForeign},
        OwnershipCase{"NoIdAndATableOfItsOwn", true, "CREATE TABLE settings (k, v);", kForeign, kForeign}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellicor::brain
