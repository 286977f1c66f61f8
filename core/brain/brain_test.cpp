/*
 * Runs the brain's storage layer against real SQLite files in a scratch folder and checks the
 * result from two sides: through the brain's own calls and through the separate sqlite3 program.
 * Because that program is another process, it sees only what was committed to disk, and what it
 * writes reaches an open brain as another connection's commit. One part of the tests covers rows,
 * errors and limits on a healthy file. The other builds damaged, foreign or half-finished files,
 * records their bytes, opens them as the app or as the agents' server would, and compares the
 * bytes again. Those tests depend on order: leftovers are removed first, the file is made, its
 * state recorded, and only then is it opened.
 */
#include "core/brain/brain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include "core/base/clock.h"
#include "core/base/files.h"
#include "core/brain/agent_brain.h"
#include "core/brain/long_texts.h"
#include "core/brain/queries.h"
#include "core/brain/schema.h"
#include "core/brain/test_sqlite.h"
#include "core/brain/text_limits.h"
#include "core/testing/kit.h"

namespace vellicor::brain {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// GoogleTest makes a new fixture object for each test, so each test starts in its own scratch
// folder with no database at `db_`. The file appears with the first `open_brain()` or `sql()`,
// whichever the test calls first, which is how a test chooses between a brain made by the app and
// a file made by someone else.
class BrainTest : public ::testing::Test {
 protected:
  // Records a failed open without stopping the test and then returns null, since a fatal assertion
  // cannot be used in a function that returns a value. Callers therefore assert the pointer before
  // using it. A call whose result is dropped opens the brain and closes it again within that
  // statement.
  std::unique_ptr<Brain> open_brain() {
    auto brain = Brain::open(db_);
    EXPECT_TRUE(brain.has_value()) << (brain ? "" : brain.error().message());
    return brain ? std::move(*brain) : nullptr;
  }
  // Runs SQL through the sqlite3 program and returns its output; fails the test when it fails.
  std::string sql(const std::string& text) {
    // Each call is a new process with a connection of its own, so several statements that must
    // share a connection or a transaction have to go into one `text`. The output has one line per
    // row with the columns joined by "|", the form in which the expected strings are written.
    const auto run = testing::run_program({"sqlite3", "-batch", db_.string(), text});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
  }
  // The id doubles as the name and as the last part of the path: `project_row("old", 5)` reads
  // back as {"old", "old", "/src/old", 5}. It is spliced in unescaped, so it must not hold a
  // quote. The closing semicolon lets rows be joined into one script.
  static std::string project_row(const std::string& id, std::int64_t created_at = 1) {
    return "INSERT INTO projects (id,name,repo_path,created_at) VALUES ('" + id + "','" + id + "','/src/" + id + "'," +
           std::to_string(created_at) + ");";
  }

  // Must stay above `db_`, whose initializer reads it: members are initialized in the order they
  // are declared.
  testing::ScratchDir dir_;
  std::filesystem::path db_ = dir_.path() / "brain.sqlite";
};

// One line per column of each table, in declared order. A missing default is shown as "-", which
// keeps it apart from a default of the empty string, shown as '' (see tasks.detail). `notnull` is
// quoted because it is an SQL keyword in SQLite, and sqlite_sequence is left out because SQLite
// makes that table itself for AUTOINCREMENT.
constexpr const char* kColumnsQuery =
    "SELECT m.name, p.name, p.type, p.\"notnull\", ifnull(p.dflt_value,'-'), p.pk "
    "FROM sqlite_master m, pragma_table_info(m.name) p "
    "WHERE m.type='table' AND m.name<>'sqlite_sequence' ORDER BY m.name, p.cid";

// The expected text spells out the whole schema, so a column, default or index that is added,
// dropped or moved has to be changed here too.
TEST_F(BrainTest, NewFileHasTheFullSchemaAndASecondOpenChangesNothing) {
  open_brain();
  // The filter hides SQLite's own objects, such as sqlite_sequence and the automatic index behind
  // the TEXT primary key of projects.
  EXPECT_EQ(sql("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
            "index|idx_handoffs_project|handoffs\n"
            "index|idx_notes_project|notes\n"
            "index|idx_tasks_project|tasks\n"
            "table|handoffs|handoffs\n"
            "table|notes|notes\n"
            "table|projects|projects\n"
            "table|tasks|tasks\n");
  // The id columns show 0 for NOT NULL and 1 for the key because SQLite does not report a primary
  // key as NOT NULL unless it is declared so.
  EXPECT_EQ(sql(kColumnsQuery),
            "handoffs|id|INTEGER|0|-|1\n"
            "handoffs|project_id|TEXT|1|-|0\n"
            "handoffs|task_id|INTEGER|0|-|0\n"
            "handoffs|from_agent|TEXT|1|-|0\n"
            "handoffs|from_session|TEXT|1|-|0\n"
            "handoffs|to_agent|TEXT|0|-|0\n"
            "handoffs|summary|TEXT|1|-|0\n"
            "handoffs|branch|TEXT|0|-|0\n"
            "handoffs|commit_sha|TEXT|0|-|0\n"
            "handoffs|worktree|TEXT|0|-|0\n"
            "handoffs|test_json|TEXT|0|-|0\n"
            "handoffs|open_question|TEXT|0|-|0\n"
            "handoffs|status|TEXT|1|'open'|0\n"
            "handoffs|picked_up_by|TEXT|0|-|0\n"
            "handoffs|created_at|INTEGER|1|-|0\n"
            "handoffs|reviewer|TEXT|0|-|0\n"
            "handoffs|review_verdict|TEXT|0|-|0\n"
            "handoffs|review_notes|TEXT|0|-|0\n"
            "notes|id|INTEGER|0|-|1\n"
            "notes|project_id|TEXT|1|-|0\n"
            "notes|task_id|INTEGER|0|-|0\n"
            "notes|kind|TEXT|1|-|0\n"
            "notes|body|TEXT|1|-|0\n"
            "notes|author|TEXT|1|-|0\n"
            "notes|author_session|TEXT|1|-|0\n"
            "notes|created_at|INTEGER|1|-|0\n"
            "projects|id|TEXT|0|-|1\n"
            "projects|name|TEXT|1|-|0\n"
            "projects|repo_path|TEXT|1|-|0\n"
            "projects|created_at|INTEGER|1|-|0\n"
            "projects|reviewer|TEXT|0|-|0\n"
            "tasks|id|INTEGER|0|-|1\n"
            "tasks|project_id|TEXT|1|-|0\n"
            "tasks|title|TEXT|1|-|0\n"
            "tasks|detail|TEXT|1|''|0\n"
            "tasks|status|TEXT|1|'open'|0\n"
            "tasks|claimed_by|TEXT|0|-|0\n"
            "tasks|claimed_session|TEXT|0|-|0\n"
            "tasks|created_by|TEXT|1|-|0\n"
            "tasks|updated_at|INTEGER|1|-|0\n");
  // WAL mode is recorded in the file itself, so a fresh process sees it although it never set it.
  EXPECT_EQ(sql("PRAGMA journal_mode"), "wal\n");
  // Column listings leave out CHECK constraints, so this one is looked for in the table's stored
  // SQL.
  EXPECT_THAT(sql("SELECT sql FROM sqlite_master WHERE name='tasks'"),
              HasSubstr("CHECK (status IN ('open','claimed','done'))"));

  // The text alone would not show a table or index dropped and made again with the same
  // definition. SQLite's schema_version counter moves with each schema change, so the two together
  // show that the second open made none.
  const std::string schema = sql(".schema");
  const std::string version = sql("PRAGMA schema_version");
  open_brain();
  EXPECT_EQ(sql(".schema"), schema);
  EXPECT_EQ(sql("PRAGMA schema_version"), version);
}

TEST_F(BrainTest, LegacyFileGainsTheReviewColumnsAndKeepsItsRows) {
  // A file of the first release: the four tables without the columns added since, and no
  // application id.
  sql("CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, repo_path TEXT NOT NULL, "
      "created_at INTEGER NOT NULL);"
      "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL REFERENCES projects(id), "
      "title TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'open' CHECK (status IN "
      "('open','claimed','done')), claimed_by TEXT, claimed_session TEXT, created_by TEXT NOT NULL, "
      "updated_at INTEGER NOT NULL);"
      "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL REFERENCES projects(id), "
      "task_id INTEGER REFERENCES tasks(id), kind TEXT NOT NULL, body TEXT NOT NULL, author TEXT NOT NULL, "
      "author_session TEXT NOT NULL, created_at INTEGER NOT NULL);"
      "CREATE INDEX idx_tasks_project ON tasks(project_id);"
      "CREATE TABLE handoffs (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL REFERENCES projects(id), "
      "task_id INTEGER REFERENCES tasks(id), from_agent TEXT NOT NULL, from_session TEXT NOT NULL, to_agent TEXT, "
      "summary TEXT NOT NULL, branch TEXT, commit_sha TEXT, worktree TEXT, test_json TEXT, open_question TEXT, "
      "status TEXT NOT NULL DEFAULT 'open', picked_up_by TEXT, created_at INTEGER NOT NULL);" +
      project_row("old", 5) +
      "INSERT INTO handoffs (project_id,from_agent,from_session,summary,commit_sha,created_at) "
      "VALUES ('old','codex','s9','shipped','f00d',6);");
  // One open has to do the whole upgrade: the checks below find the added columns, the old rows
  // and the application id without any other call in between.
  auto brain = open_brain();
  ASSERT_TRUE(brain);

  // The first line comes from projects and the other three from handoffs, where 'review%' also
  // matches `reviewer`. Ordering by cid pins the order of the added columns, which is the one a
  // new file has.
  EXPECT_EQ(sql("SELECT name, type FROM pragma_table_info('projects') WHERE name='reviewer';"
                "SELECT name, type FROM pragma_table_info('handoffs') WHERE name LIKE 'review%' ORDER BY cid;"),
            "reviewer|TEXT\nreviewer|TEXT\nreview_verdict|TEXT\nreview_notes|TEXT\n");
  auto view = brain->project_view("old", 100);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  // The 5 is the created_at given to `project_row`, and the reviewer is empty because a column
  // added to an existing row reads as NULL there.
  EXPECT_EQ(view->project, (Project{"old", "old", "/src/old", 5, std::nullopt}));
  ASSERT_EQ(view->handoffs.size(), 1u);
  EXPECT_EQ(view->handoffs[0].summary, "shipped");
  // The row fills commit_sha but leaves the columns around it NULL, so a reader that is off by one
  // column after the upgrade would not find "f00d" here.
  EXPECT_EQ(view->handoffs[0].commit, "f00d");
  EXPECT_EQ(view->handoffs[0].reviewer, std::nullopt);
  EXPECT_EQ(view->handoffs[0].review_verdict, std::nullopt);
  EXPECT_EQ(sql("PRAGMA application_id"), std::to_string(kBrainApplicationId) + "\n");
}

TEST_F(BrainTest, DataVersionMovesOnlyForOtherConnectionsCommits) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  // The starting value has no meaning of its own; it serves only to be compared with later ones
  // from the same connection.
  const auto before = brain->data_version();
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(brain->upsert_project("web", "Web", "/src/web").has_value());
  ASSERT_TRUE(brain->add_task("web", "own write", "", {"you", "user", "ui"}).has_value());
  // Both writes above went through this same connection, so the value has to stand still. A
  // watcher built on it is thus not woken by the brain's own commits.
  EXPECT_EQ(brain->data_version(), before);

  // Goes through the sqlite3 program on purpose: the same insert made through `brain` would leave
  // the value unchanged.
  sql("INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('web','info','x','a','s',1);");
  const auto after = brain->data_version();
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(*after, *before);
}

TEST_F(BrainTest, ProjectViewLimitsNotesAndHandoffsButNotTasks) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  std::string rows = project_row("p") + project_row("other");
  // In a new file the ids count from 1 in each table, so task, note and handoff number i of
  // project p all have id i and the range checks below can work with ids alone.
  for (int i = 1; i <= 150; ++i) {
    const std::string n = std::to_string(i);
    rows += "INSERT INTO tasks (project_id,title,created_by,updated_at) VALUES ('p','t" + n + "','a'," + n + ");" +
            "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('p','info','n" + n +
            "','a','s'," + n + ");" +
            "INSERT INTO handoffs (project_id,from_agent,from_session,summary,created_at) VALUES ('p','a','s','h" + n +
            "'," + n + ");";
  }
  // Rows of another project interleave with the ids and must not show up.
  rows +=
      "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES "
      "('other','info','x','a','s',1);";
  // One transaction for all the rows, so that the several hundred inserts cost one commit instead
  // of one each.
  sql("BEGIN;" + rows + "COMMIT;");

  auto view = brain->project_view("p", 100);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  // All 150 tasks come back although the limit passed is 100: the limit applies to notes and
  // handoffs alone.
  ASSERT_EQ(view->tasks.size(), 150u);
  EXPECT_EQ(view->tasks.front().id, 1);
  EXPECT_EQ(view->tasks.back().id, 150);
  ASSERT_EQ(view->notes.size(), 100u);
  ASSERT_EQ(view->handoffs.size(), 100u);
  // The newest 100 of 150 rows are ids 51 to 150, returned oldest first, so place i holds id 51 +
  // i. The other project's note has id 151; if the limit were applied before the rows were
  // filtered by project, it would take one of the 100 places and the notes would begin at 52.
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(view->notes[i].id, static_cast<std::int64_t>(51 + i));
    EXPECT_EQ(view->handoffs[i].id, static_cast<std::int64_t>(51 + i));
  }
  EXPECT_EQ(view->notes.back().body, "n150");

  EXPECT_EQ(brain->project_view("missing", 100).error().message(), "project missing not found");
}

// A test result that cannot be understood must not fail the read of the whole view; the handoff
// comes back without it.
TEST_F(BrainTest, HandoffTestResultIsNullWhenAbsentOrUnreadable) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  struct Case {
    std::string column_value;  // SQL literal
    bool has_test;
  };
  // The refused values include a missing member, a string where a boolean belongs, and text after
  // the JSON. The 42 is stored as text by the column's affinity and is valid JSON, but no result.
  // The blob also counts as no result, while a blob in a required text column fails the read
  // (WrongStorageTypeInAColumnIsADatabaseError). Unknown members, trailing blanks and the array
  // form in member order are accepted.
  const Case cases[] = {
      {"NULL", false},
      {"''", false},
      {"'not json'", false},
      {R"('{"command":"ctest","passed":true}')", false},
      {R"('{"command":"ctest","passed":"true","summary":"s"}')", false},
      {R"('{"command":"ctest","passed":true,"summary":"s"} trailing')", false},
      {"42", false},
      {R"(x'7B7D')", false},
      {R"('{"command":"ctest","passed":true,"summary":"s","extra":[1]}')", true},
      {R"('{"command":"ctest","passed":true,"summary":"s"}  ')", true},
      {R"('["ctest",true,"s"]')", true},
  };
  std::string rows = project_row("p");
  for (const auto& c : cases) {
    rows +=
        "INSERT INTO handoffs (project_id,from_agent,from_session,summary,test_json,created_at) "
        "VALUES ('p','a','s','h'," +
        c.column_value + ",1);";
  }
  sql(rows);

  auto view = brain->project_view("p", 100);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  // Handoffs come back oldest first and the cases number far fewer than the limit of 100, so row i
  // belongs to case i.
  ASSERT_EQ(view->handoffs.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].column_value);
    if (cases[i].has_test) {
      EXPECT_EQ(view->handoffs[i].test, (TestResult{"ctest", true, "s"}));
    } else {
      EXPECT_EQ(view->handoffs[i].test, std::nullopt);
      EXPECT_EQ(to_json(view->handoffs[i])["test"], nullptr);
    }
  }
}

// The view's text is written straight from the rows; it must read exactly as the generic value,
// escapes and nulls included.
TEST_F(BrainTest, ViewTextReadsExactlyAsTheViewsGenericValue) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  // Asked before any project exists, so the text form is also held to the error that
  // `project_view` gives for an unknown id.
  EXPECT_EQ(brain->project_view_text("p", 100).error().message(), "project p not found");
  // An SQL expression rather than a value. It joins quotes, a backslash, control characters and
  // letters of two, three and four UTF-8 bytes, and puts a NUL before 'end', so that a writer that
  // stops at the first NUL would lose the tail.
  const std::string awkward = "'q\"b\\s/' || char(8,12,10,13,9,1,31,127) || ' é ✓ 😀 ' || char(0) || 'end'";
  std::string rows = "INSERT INTO projects (id,name,repo_path,created_at,reviewer) VALUES ('p'," + awkward +
                     ",'/src/p',1700000000000,'codex');" + project_row("other");
  // The divisors 2, 3 and 7 share no factor, so awkward and plain texts, claimed and open tasks,
  // readable and unreadable test results and the two projects meet in many combinations.
  for (int i = 0; i < 30; ++i) {
    // Rows 3, 10, 17 and 24 go to the other project, which leaves 26 of the 30 for p.
    const std::string project = i % 7 == 3 ? "'other'" : "'p'";
    rows +=
        "INSERT INTO tasks (project_id,title,detail,status,claimed_by,claimed_session,created_by,updated_at) "
        "VALUES (" +
        project + "," + (i % 2 ? awkward : "'t" + std::to_string(i) + "'") + ",'d'," +
        (i % 3 ? "'claimed','codex','s-1'" : "'open',NULL,NULL") + ",'you (user)'," + std::to_string(-i) + ");";
    // Tasks are inserted in step with the notes into an empty table, so the task made in round i
    // has id i + 1 and the reference points at an existing row.
    rows += "INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) VALUES (" + project +
            "," + (i % 2 ? "NULL" : std::to_string(i + 1)) + ",'progress'," + awkward + ",'codex','s-1'," +
            std::to_string(i) + ");";
    // Inside the raw string the \n is a JSON escape, so the summary holds a line break only once
    // it is parsed, and it has to be escaped again when the view is written.
    rows +=
        "INSERT INTO handoffs (project_id,task_id,from_agent,from_session,to_agent,summary,branch,commit_sha,"
        "test_json,status,created_at,review_verdict) VALUES (" +
        project + ",NULL,'claude','s-2'," + (i % 2 ? "'codex'" : "NULL") + "," + awkward + ",'b','abc'," +
        (i % 3 ? R"('{"command":"ctest","passed":false,"summary":"one\nfailed"}')" : "'not json'") + ",'open'," +
        std::to_string(i) + "," + (i % 2 ? "'ok'" : "NULL") + ");";
  }
  sql(rows);
  // With 100 all 26 rows of each kind come back; with 5 the notes and handoffs are cut to the
  // newest five, so both the cut and the uncut path are compared.
  for (const std::int64_t limit : {100, 5}) {
    auto view = brain->project_view("p", limit);
    ASSERT_TRUE(view.has_value()) << view.error().message();
    auto text = brain->project_view_text("p", limit);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    // Compares bytes, so the order of the members, the spacing and the choice of escapes must
    // agree as well as the values.
    EXPECT_EQ(*text, dump_compact(to_json(*view)));
  }
  // The tasks' project id is written once for all rows: one that needs escapes reads as in the value.
  const std::string odd_id = "q\"\\ \xc3\xa9\t";
  // SQL builds the id from a literal and `char(9)`, while `odd_id` spells the same bytes in C++.
  // If the two differed by a byte, the reads below would fail with a project that is not found.
  sql("INSERT INTO projects (id,name,repo_path,created_at) VALUES ('q\"\\ é' || char(9),'q','/src/q',2);"
      "INSERT INTO tasks (project_id,title,created_by,updated_at) VALUES ('q\"\\ é' || char(9),'t','a',1),"
      "('q\"\\ é' || char(9),'u','a',2);");
  auto view = brain->project_view(odd_id, 100);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  ASSERT_EQ(view->tasks.size(), 2u);
  EXPECT_EQ(brain->project_view_text(odd_id, 100), dump_compact(to_json(*view)));
}

// Another program may write values of the wrong storage type; reading such a row fails the whole
// read with a database error. (A NULL in a required column cannot be written: every file taken for
// the brain has the brain's NOT NULL constraints.)
TEST_F(BrainTest, WrongStorageTypeInAColumnIsADatabaseError) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  struct Case {
    // Run on top of a lone project p; it either inserts a row or spoils the project itself.
    std::string bad_row;
    // Which read must meet the bad value: "view" for both forms of the project view, "project" for
    // a single project, and anything else for the list of projects.
    std::string operation;
  };
  // SQLite converts a value to the column's type where it can and otherwise stores it as it is.
  // 'yesterday' stays TEXT and 1.5 stays REAL in an INTEGER column, where 1.0 would have become an
  // integer. A number put in a TEXT column would turn into text, so the text columns are given
  // blobs, which are never converted.
  const Case cases[] = {
      {"INSERT INTO notes (project_id,kind,body,author,author_session,created_at) "
       "VALUES ('p','info','b','a','s','yesterday');",
       "view"},
      {"INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) "
       "VALUES ('p','seven','info','b','a','s',1);",
       "view"},
      {"INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('p','info','b','a','s',1.5);",
       "view"},
      {"INSERT INTO handoffs (project_id,from_agent,from_session,summary,created_at) VALUES ('p','a','s',x'00',1);",
       "view"},
      {"INSERT INTO tasks (project_id,title,created_by,updated_at) VALUES ('p','t','a','now');", "view"},
      {"UPDATE projects SET created_at='long ago' WHERE id='p';", "project"},
      {"UPDATE projects SET reviewer=x'05' WHERE id='p';", "projects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad_row);
    // Children go before their parents, so the order holds with foreign keys enforced too.
    // Afterwards the bad row is the only thing that can make the read fail.
    sql("DELETE FROM handoffs; DELETE FROM notes; DELETE FROM tasks; DELETE FROM projects;" + project_row("p") +
        c.bad_row);
    std::string message;
    if (c.operation == "view") {
      auto r = brain->project_view("p", 100);
      ASSERT_FALSE(r.has_value());
      message = r.error().message();
      EXPECT_EQ(r.error().kind(), BrainError::Kind::db);
      auto text = brain->project_view_text("p", 100);
      ASSERT_FALSE(text.has_value());
      // The text form reads the rows along its own path, yet must stop with the very same error.
      EXPECT_EQ(text.error(), r.error());
    } else if (c.operation == "project") {
      auto r = brain->project("p");
      ASSERT_FALSE(r.has_value());
      message = r.error().message();
    } else {
      auto r = brain->projects();
      ASSERT_FALSE(r.has_value());
      message = r.error().message();
    }
    EXPECT_THAT(message, StartsWith("database error: "));
  }
  // The id is fixed because AUTOINCREMENT goes on counting after the deletes above, so the next
  // free id would depend on the number of cases.
  sql("DELETE FROM projects;" + project_row("p") +
      "INSERT INTO tasks (id,project_id,title,created_by,updated_at) VALUES (1000,'p','t','a','now');");
  // Columns are counted from 0: id is 0, project_id is 1, and updated_at, the ninth column of
  // tasks, is 8.
  EXPECT_EQ(brain->task(1000).error().message(),
            "database error: column 8 (updated_at) holds TEXT where INTEGER is required");
}

TEST_F(BrainTest, DeleteProjectRemovesEverythingOrNothing) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  // Both projects get the same four rows, one in each table, so whatever is missing later can be
  // read off a single count per project.
  sql(project_row("a") + project_row("b") +
      "INSERT INTO tasks (id,project_id,title,created_by,updated_at) VALUES (1,'a','t','x',1),(2,'b','t','x',1);"
      "INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) "
      "VALUES ('a',1,'k','n','x','s',1),('b',2,'k','n','x','s',1);"
      "INSERT INTO handoffs (project_id,task_id,from_agent,from_session,summary,created_at) "
      "VALUES ('a',1,'x','s','h',1),('b',2,'x','s','h',1);");
  // Adds up a project's rows over all four tables: "b|4" is the project, its task, its note and
  // its handoff. A project with no rows left does not appear at all.
  const auto counts = [&] {
    return sql(
        "SELECT project_id, count(*) FROM ("
        "SELECT id AS project_id FROM projects UNION ALL SELECT project_id FROM tasks "
        "UNION ALL SELECT project_id FROM notes UNION ALL SELECT project_id FROM handoffs) "
        "GROUP BY project_id ORDER BY project_id");
  };

  ASSERT_TRUE(brain->delete_project("a").has_value());
  EXPECT_EQ(counts(), "b|4\n");

  const auto missing = brain->delete_project("a");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "project a not found");
  EXPECT_EQ(counts(), "b|4\n");

  // A note of another project refers to one of b's tasks: the task delete fails on the foreign key
  // after b's own handoffs and notes were deleted, and all of it is rolled back.
  sql(project_row("c") +
      "INSERT INTO notes (project_id,task_id,kind,body,author,author_session,created_at) "
      "VALUES ('c',2,'k','n','x','s',1);");
  const auto blocked = brain->delete_project("b");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(), "database error: FOREIGN KEY constraint failed");
  // b still has its four rows although its handoff and note were deleted before the failure; c has
  // two, the project and the note that blocked the delete.
  EXPECT_EQ(counts(), "b|4\nc|2\n");
  // The connection is usable afterwards, outside any transaction.
  EXPECT_TRUE(brain->upsert_project("d", "D", "/d").has_value());
  // The three are b, c and d. Had the failed delete left its transaction open, d would not be
  // committed and this separate process would count two.
  EXPECT_EQ(sql("SELECT count(*) FROM projects"), "3\n");
}

TEST_F(BrainTest, UpsertReturnsTheProjectAsStored) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  // Taken before the write as a lower bound, since the exact creation time cannot be known.
  const std::int64_t start = now_ms();
  const auto first = brain->upsert_project("web", "Web", "/src/web");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "Web");
  EXPECT_GE(first->created_at, start);
  EXPECT_EQ(first->reviewer, std::nullopt);

  // Gives the row a creation time and a reviewer that `upsert_project` takes no argument for.
  // Replacing the row instead of updating it would lose both, and the check on `second` would show
  // it.
  sql("UPDATE projects SET created_at=17, reviewer='codex' WHERE id='web'");
  const auto second = brain->upsert_project("web", "Web 2", "/src/web2");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, (Project{"web", "Web 2", "/src/web2", 17, "codex"}));
  EXPECT_EQ(brain->project("web"), second);
  EXPECT_EQ(sql("SELECT count(*) FROM projects"), "1\n");
}

TEST_F(BrainTest, ProjectsComeOldestFirst) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  // Inserted neither in order of age nor of name. Sorting by id would give early, late, middle, so
  // only an order by created_at passes.
  sql(project_row("late", 30) + project_row("early", 10) + project_row("middle", 20));
  const auto projects = brain->projects();
  ASSERT_TRUE(projects.has_value());
  std::vector<std::string> ids;
  for (const auto& p : *projects) ids.push_back(p.id);
  EXPECT_THAT(ids, ElementsAre("early", "middle", "late"));
}

TEST_F(BrainTest, SetReviewerStoresTrimmedTextOrNull) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  ASSERT_TRUE(brain->upsert_project("web", "Web", "/src/web").has_value());
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> stored;
  };
  // The order matters: each case that stores null comes right after one that stored a name, so a
  // call that did nothing would leave that name behind and fail. The last case includes U+3000, a
  // blank outside ASCII.
  const Case cases[] = {
      {"  claude \t", "claude"}, {std::nullopt, std::nullopt}, {"codex", "codex"},
      {"", std::nullopt},        {"codex", "codex"},           {" \n\u3000 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.value_or("<absent>"));
    const auto result = brain->set_reviewer("web", c.given);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reviewer, c.stored);
    // Read from outside with ifnull, because the sqlite3 program prints NULL and an empty text
    // alike.
    EXPECT_EQ(sql("SELECT ifnull(reviewer,'<null>') FROM projects"), c.stored.value_or("<null>") + "\n");
  }
  EXPECT_EQ(brain->set_reviewer("nope", "x").error().message(), "project nope not found");
}

TEST_F(BrainTest, AddTaskChecksTheTitleFirstAndStoresItUntrimmed) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  const AuthorIdentity user{"you", "user", "ui"};

  for (const char* blank : {"", "   ", "\t\n"}) {
    // The project does not exist either, so the error also shows which check comes first. The same
    // call with a title that is not blank, below, gets as far as the missing project.
    const auto r = brain->add_task("no-such-project", blank, "d", user);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "invalid input: task title is empty");
  }
  EXPECT_EQ(brain->add_task("no-such-project", "t", "d", user).error().message(), "project no-such-project not found");

  ASSERT_TRUE(brain->upsert_project("web", "Web", "/src/web").has_value());
  const std::int64_t start = now_ms();
  const auto task = brain->add_task("web", "  Fix the build  ", "details", user);
  ASSERT_TRUE(task.has_value()) << task.error().message();
  // The first task gets id 1, so the refused attempts above used up no id.
  EXPECT_EQ(task->id, 1);
  EXPECT_EQ(task->project_id, "web");
  EXPECT_EQ(task->title, "  Fix the build  ");
  EXPECT_EQ(task->detail, "details");
  EXPECT_EQ(task->status, "open");
  EXPECT_EQ(task->claimed_by, std::nullopt);
  EXPECT_EQ(task->claimed_session, std::nullopt);
  // Made of the identity's first two members; the third, "ui", does not show in it.
  EXPECT_EQ(task->created_by, "you (user)");
  EXPECT_GE(task->updated_at, start);
  EXPECT_EQ(brain->task(1), task);

  // Ids of deleted tasks are never given out again.
  ASSERT_TRUE(brain->add_task("web", "second", "", {"claude", "claude", "s1"}).has_value());
  ASSERT_TRUE(brain->delete_project("web").has_value());
  ASSERT_TRUE(brain->upsert_project("web", "Web", "/src/web").has_value());
  const auto third = brain->add_task("web", "third", "", user);
  ASSERT_TRUE(third.has_value());
  // Tasks 1 and 2 went with the project, so the table was empty again. Without AUTOINCREMENT
  // SQLite would start over at 1, and an agent still holding the old number would reach a
  // different task.
  EXPECT_EQ(third->id, 3);

  EXPECT_EQ(brain->task(99).error().message(), "task 99 not found");
  EXPECT_EQ(brain->task(99).error().kind(), BrainError::Kind::task_not_found);
  EXPECT_EQ(brain->project("zzz").error().kind(), BrainError::Kind::project_not_found);
}

TEST_F(BrainTest, InputIsBoundNeverSpliced) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  // Spliced into a statement, this would close the string literal and drop the table. Bound as a
  // parameter it is merely an unusual id.
  const std::string id = "x'); DROP TABLE tasks; --";
  const auto project = brain->upsert_project(id, "it's", "/tmp/a'b");
  ASSERT_TRUE(project.has_value()) << project.error().message();
  EXPECT_EQ(brain->project(id)->name, "it's");
  ASSERT_TRUE(brain->add_task(id, "t'", "d\"", {"a", "b", "c"}).has_value());
  // Shows both that the table still exists and that the task was stored under that id.
  EXPECT_EQ(sql("SELECT count(*) FROM tasks"), "1\n");
}

// An agent can write texts of any length into the file directly. They are read only as far as
// their cuts: SQLite never loads one whole, and what comes back is what the cut of the whole gives.
TEST_F(BrainTest, LongTextsAreReadOnlyAsFarAsTheirCuts) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  ASSERT_TRUE(brain->upsert_project("p", "P", "/src/p").has_value());
  const std::size_t long_size = std::size_t{8} << 20;
  // `hex` writes two digits per byte, so a blob of 4194304 zero bytes becomes 8388608 characters,
  // 8 MiB, which `replace` turns into x's. The value is computed inside the sqlite3 program and
  // never passes through its command line or this process.
  const std::string long_text = "replace(hex(zeroblob(" + std::to_string(long_size / 2) + ")),'0','x')";
  sql("INSERT INTO tasks (project_id,title,detail,created_by,updated_at) VALUES ('p','long'," + long_text +
      ",'a',1);"
      "INSERT INTO tasks (project_id,title,detail,created_by,updated_at) VALUES ('p','plain','d','a',2);"
      "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('p','note'," +
      long_text +
      ",'a','s',3);"
      "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('p','note','short','a','s',4);"
      "INSERT INTO handoffs (project_id,from_agent,from_session,summary,test_json,created_at) VALUES ('p','a','s'," +
      long_text + ",'{\"command\":\"make\",\"passed\":true,\"summary\":\"' || " + long_text +
      " || '\"}',5);"
      "INSERT INTO handoffs (project_id,from_agent,from_session,summary,test_json,created_at) VALUES "
      "('p','a','s','done','{\"command\":\"make\",\"passed\":true,\"summary\":\"ok\"}',6);"
      "UPDATE projects SET reviewer=" +
      long_text + " WHERE id='p';");
  // What a cut text looks like: the first `kMaxTextBytes` bytes, then an ellipsis that comes on
  // top of the limit.
  const std::string cut = std::string(kMaxTextBytes, 'x') + "…";

  // Passing 1 resets the peak to what SQLite holds now, so the value read after the three calls
  // covers just those calls. The counter belongs to this process; the memory the sqlite3 program
  // used to write the rows is not in it.
  sqlite3_memory_highwater(1);
  const auto view = brain->project_view("p", 100);
  const auto text = brain->project_view_text("p", 100);
  const auto project = brain->projects();
  const sqlite3_int64 highwater = sqlite3_memory_highwater(1);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  ASSERT_TRUE(text.has_value()) << text.error().message();
  ASSERT_TRUE(project.has_value()) << project.error().message();
  EXPECT_EQ(view->project.reviewer, cut);
  EXPECT_EQ(project->at(0).reviewer, cut);
  ASSERT_EQ(view->tasks.size(), 2u);
  EXPECT_EQ(view->tasks[0].detail, cut);
  EXPECT_EQ(view->tasks[1].detail, "d");
  ASSERT_EQ(view->notes.size(), 2u);
  EXPECT_EQ(view->notes[0].body, cut);
  EXPECT_EQ(view->notes[1].body, "short");
  ASSERT_EQ(view->handoffs.size(), 2u);
  EXPECT_EQ(view->handoffs[0].summary, cut);
  EXPECT_EQ(view->handoffs[0].test, std::nullopt);  // far longer than any result of ours
  EXPECT_EQ(view->handoffs[1].test, (TestResult{"make", true, "ok"}));
  // Both forms of the view have to cut at the same byte, or the texts would differ.
  EXPECT_EQ(*text, dump_compact(to_json(*view)));
  // SQLite's own memory (its page cache of about 2 MB included) stayed far below one long value.
  EXPECT_GT(highwater, 0);
  // The bound is 4 MiB, half of one long value, so loading even a single one whole would break it.
  // The check for more than 0 guards this one: with SQLite's memory statistics turned off the peak
  // would read 0 and the bound would prove nothing.
  EXPECT_LT(static_cast<std::size_t>(highwater), long_size / 2);
}

// A query that meets a value too long to load runs again with its texts cut. It still finds the
// project's rows through the project's index, newest or oldest first without sorting them, even
// where SQLite's statistics would have it read the whole table (one project holds nearly every row).
TEST_F(BrainTest, QueriesWithTextsCutFindAProjectsRowsThroughItsIndex) {
  open_brain();
  // Project p gets 2000 tasks, notes and handoffs; q gets a single task, added after the notes and
  // handoffs were copied from the tasks. ANALYZE stores the resulting statistics, which say that
  // looking up a project_id narrows the rows down very little. That is what tempts the planner to
  // scan the table instead.
  sql(project_row("p") + project_row("q") +
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
      "INSERT INTO tasks (project_id,title,created_by,updated_at) SELECT 'p','t','a',1 FROM n;"
      "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) "
      "SELECT project_id,'note','b','a','s',1 FROM tasks;"
      "INSERT INTO handoffs (project_id,from_agent,from_session,summary,created_at) "
      "SELECT project_id,'a','s','x',1 FROM tasks;"
      "INSERT INTO tasks (project_id,title,created_by,updated_at) VALUES ('q','t','a',1);"
      "ANALYZE;");
  // Opened after ANALYZE has run, because a connection loads the statistics together with the
  // schema. It is a plain connection, since the plans are asked for with SQL of the test's own.
  auto db = Connection::open(db_, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(prepare_long_text_reading(*db).has_value());
  struct Case {
    std::string query;
    // The whole expected plan. An index on project_id keeps rows of equal project_id in id order,
    // which is why no sorting step is needed in either direction.
    std::string search;
  };
  const Case cases[] = {
      {project_tasks_query(), "SEARCH tasks USING INDEX idx_tasks_project (project_id=?)"},
      {std::string(kSelectTask) + " WHERE project_id=?1 AND status IN ('open','claimed') ORDER BY id",
       "SEARCH tasks USING INDEX idx_tasks_project (project_id=?)"},
      {newest_project_rows_query(kSelectNote), "SEARCH notes USING INDEX idx_notes_project (project_id=?)"},
      {newest_project_rows_query(kSelectHandoff), "SEARCH handoffs USING INDEX idx_handoffs_project (project_id=?)"},
      {std::string(kSelectHandoff) +
           " WHERE project_id=?1 AND status='in_review' AND reviewer=?2 ORDER BY id DESC LIMIT ?3",
       "SEARCH handoffs USING INDEX idx_handoffs_project (project_id=?)"},
  };
  for (const Case& c : cases) {
    const std::string cut = with_texts_cut(c.query);
    SCOPED_TRACE(cut);
    // Without this, a rewrite that left the query unchanged would pass while testing the ordinary
    // query.
    ASSERT_NE(cut, c.query);
    // Column 3, counted from 0, is the readable description in a query plan's rows. The plan is
    // only explained and never run, so the parameters can stay unbound.
    const auto plan =
        query_rows<std::string>(*db, "EXPLAIN QUERY PLAN " + cut, {}, [](const Statement& row) { return row.text(3); });
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    // Exactly one step is allowed: a sort would add a second line for a temporary B-tree, and a
    // full read would say SCAN instead of SEARCH.
    EXPECT_THAT(*plan, ElementsAre(c.search));
  }
}

// Every file beside the database counts: a refused file keeps its bytes, its -wal and its journal,
// and gains no -shm.
std::string file_and_journals(const std::filesystem::path& db) {
  std::string all;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path file = db.string() + suffix;
    // Marks a missing file as " absent" and a present one with "=", so that an empty file made
    // where there was none counts as a change.
    all += std::string(suffix) + (std::filesystem::exists(file) ? "=" + read_file_or_empty(file) : " absent") + "\n";
  }
  return all;
}

TEST_F(BrainTest, AnotherProgramsDatabaseIsRefusedAndLeftByteForByte) {
  // How a case's file comes about: from the sqlite3 program alone, from SQL run on a brain the app
  // made, or left by `leave_unfinished` with its -wal or journal still in place. In the last form
  // the main file is then overwritten with our brain's pages while the foreign journal stays.
  enum class Made { by_sqlite3, on_our_brain, wal_left, wal_left_without_shm, journal_left, journal_over_our_brain };
  struct Case {
    const char* name;
    std::string sql;
    Made made = Made::by_sqlite3;
  };
  const std::string our_id = "PRAGMA application_id=" + std::to_string(kBrainApplicationId) + ";";
  const Case cases[] = {
      {"tables of its own",
       "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT); CREATE TABLE settings (k, v);"
       "INSERT INTO tasks VALUES (1, 'theirs');"},
      {"another application id", "PRAGMA application_id=1234;"},
      {"only a table named projects",
       "CREATE TABLE projects (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO projects VALUES (1, 'theirs');"},
      {"only a view", "CREATE VIEW answer AS SELECT 42;"},
      {"only a table named tasks", "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT);"},
      {"our four tables, one with columns of its own",
       "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, repo_path TEXT NOT NULL, "
       "created_at INTEGER NOT NULL, colour TEXT);"
       "CREATE TABLE tasks (id INTEGER PRIMARY KEY); CREATE TABLE notes (id INTEGER PRIMARY KEY);"
       "CREATE TABLE handoffs (id INTEGER PRIMARY KEY);"},
      // Our id on a schema that is not ours: the id alone does not make a file ours.
      {"our id on a projects table of its own",
       our_id + "CREATE TABLE projects (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO projects VALUES (1, 'x');"},
      {"our id and an extra table", "CREATE TABLE settings (k, v);", Made::on_our_brain},
      {"our id and a trigger",
       "CREATE TRIGGER stamp AFTER INSERT ON notes BEGIN UPDATE notes SET kind='x' WHERE id=new.id; END;",
       Made::on_our_brain},
      {"our id and a view", "CREATE VIEW open_tasks AS SELECT * FROM tasks WHERE status='open';", Made::on_our_brain},
      {"our id and an extra index", "CREATE INDEX idx_extra ON notes(author);", Made::on_our_brain},
      {"our id, a column of its own", "ALTER TABLE tasks ADD COLUMN priority INTEGER;", Made::on_our_brain},
      // The brain's schema with another program's id.
      {"our schema, another id", "PRAGMA application_id=1234;", Made::on_our_brain},
      // Left mid-way by their program: neither checkpointed nor rolled back.
      {"WAL mode, its tables in the -wal", "PRAGMA application_id=77; CREATE TABLE settings (k, v);", Made::wal_left},
      {"WAL mode, only a table of its own in the -wal", "CREATE TABLE settings (k, v);", Made::wal_left},
      {"WAL mode, its -wal without a -shm", "CREATE TABLE settings (k, v);", Made::wal_left_without_shm},
      // Judged from the pages the journal restores, which is what whoever reads the file next sees.
      {"a hot rollback journal", "CREATE TABLE settings (k, v);", Made::journal_left},
      {"a hot rollback journal of its own beside our brain's pages", "CREATE TABLE settings (k, v);",
       Made::journal_over_our_brain},
  };
  // Our brain in rollback-journal mode, as a file to put another program's journal beside.
  const auto ours = dir_.path() / "ours.sqlite";
  ASSERT_TRUE(Brain::open(ours).has_value());
  // Leaving WAL mode needs the file to itself, which holds because the brain opened on the line
  // above was closed at the end of that statement.
  ASSERT_EQ(testing::run_program({"sqlite3", ours.string(), "PRAGMA journal_mode=DELETE;"}).exit_code, 0);
  const std::string foreign = "database error: " + db_.string() + " belongs to another program; it was left as it is";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journals have to go as well: one left from the previous case would be taken for the new
    // file's own and change what is judged.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(db_.string() + suffix);
    switch (c.made) {
      case Made::by_sqlite3: sql(c.sql); break;
      case Made::on_our_brain:
        open_brain();
        sql(c.sql);
        break;
      case Made::wal_left: leave_unfinished(db_, c.sql, Unfinished::wal); break;
      case Made::wal_left_without_shm: leave_unfinished(db_, c.sql, Unfinished::wal_without_shm); break;
      case Made::journal_left: leave_unfinished(db_, c.sql, Unfinished::journal); break;
      case Made::journal_over_our_brain:
        leave_unfinished(db_, c.sql, Unfinished::journal);
        // Only the main file is replaced. Its pages alone would pass for our brain, but rolling
        // the journal back brings the other program's pages in again, so the verdict has to come
        // from the restored pages.
        std::filesystem::copy_file(ours, db_, std::filesystem::copy_options::overwrite_existing);
        break;
    }
    // Recorded after the file is complete and before the brain touches it; the files beside it are
    // part of the record.
    const std::string before = file_and_journals(db_);
    const auto brain = Brain::open(db_);
    // Goes on with the next case instead of ending the test, and skips the checks below, which
    // read an error that a successful open does not have.
    if (brain.has_value()) {
      ADD_FAILURE() << "taken for the brain";
      continue;
    }
    EXPECT_EQ(brain.error().message(), foreign);
    // Compared as a plain condition, so that a difference does not print the raw bytes of the
    // database files.
    EXPECT_TRUE(file_and_journals(db_) == before);
  }
}

// The app killed inside a new brain's first commits, as a crash or a power cut stops it: while
// SQLite removes the journal of the schema's commit (its first removal) or of the switch to WAL (its
// second). The hot journal left beside the file is rolled back at the next start and the brain is
// used. The brain MCP server takes the file once its journal restores a brain the app has made;
// before that it leaves the file and its journal as they are.
TEST_F(BrainTest, ABrainKilledInsideItsFirstCommitsOpensAtTheNextStart) {
  struct Case {
    const char* name;
    // Handed to the probe as its count of journal removals: at 1 the schema's commit is cut short,
    // at 2 the schema is committed and only the switch to WAL is undone.
    int removal;
    bool server_takes_it;
  };
  // Rolling back the first case leaves nothing of the schema, so there is no brain for the server
  // yet. Rolling back the second leaves the committed schema, and the server accepts it.
  const Case cases[] = {{"in the schema's commit", 1, false}, {"in the switch to WAL", 2, true}};
  const auto killed = [&](const Case& c) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(db_.string() + suffix);
    const auto run = testing::run_program({VELLICOR_BRAIN_OPEN_PROBE, db_.string(), std::to_string(c.removal)});
    // The status is the shell's convention for a process ended by a signal, 128 + 9 = 137. A probe
    // that ran to its end would return 0, which would mean that the removal to be interrupted
    // never came.
    EXPECT_EQ(run.exit_code, 128 + SIGKILL) << run.output;
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(db_.string() + "-journal", ec), 0u) << ec.message();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    killed(c);
    {
      // Lives in a block of its own so that the brain is closed before the journal is looked for
      // and before the sqlite3 program reads the file.
      const auto brain = Brain::open(db_);
      ASSERT_TRUE(brain.has_value()) << brain.error().message();
      EXPECT_TRUE((*brain)->upsert_project("web", "Web", "/src/web").has_value());
      EXPECT_EQ((*brain)->projects()->size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(db_.string() + "-journal"));
    EXPECT_EQ(sql("PRAGMA journal_mode; PRAGMA application_id; PRAGMA integrity_check;"),
              "wal\n" + std::to_string(kBrainApplicationId) + "\nok\n");

    // Killed a second time because the open above has already repaired the file; the server needs
    // an untouched one.
    killed(c);
    const std::string left = file_and_journals(db_);
    const auto server = AgentBrain::open(db_, "web", AuthorIdentity{"alice", "claude", "s1"});
    if (c.server_takes_it) {
      EXPECT_TRUE(server.has_value()) << server.error().message();
    } else {
      ASSERT_FALSE(server.has_value());
      EXPECT_EQ(server.error().message(),
                "database error: " + db_.string() + " is not a brain the app has opened yet; it was left as it is");
      EXPECT_TRUE(file_and_journals(db_) == left);
    }
    // Whatever the server did with the file, the app must still be able to open it afterwards.
    EXPECT_TRUE(Brain::open(db_).has_value());
  }
}

// A copy of a brain the app has open, taken while its last commits are only in the -wal (with or
// without the -shm, which copies and backups often leave out): its project "web" is in the -wal.
void copy_running_brain(const std::filesystem::path& db, bool with_shm) {
  // The brain is made under another name, so that at `db` there is nothing but the copies, as if
  // they came from elsewhere.
  const std::filesystem::path maker = db.string() + ".maker";
  {
    // Has to stay open until the copies are made: the last connection to close moves the -wal's
    // content into the main file and removes both -wal and -shm.
    auto brain = Brain::open(maker);
    ASSERT_TRUE(brain.has_value()) << brain.error().message();
    ASSERT_TRUE((*brain)->upsert_project("web", "Web", "/src/web").has_value());
    ASSERT_GT(std::filesystem::file_size(maker.string() + "-wal"), 0u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      // The empty suffix is the database itself, which is copied in either case, as is the -wal;
      // only the -shm depends on the argument.
      if (*suffix == '\0' || std::string_view(suffix) == "-wal" || with_shm)
        std::filesystem::copy_file(maker.string() + suffix, db.string() + suffix);
    }
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(maker.string() + suffix);
}

// The files in the database's folder whose names begin with `prefix`.
std::vector<std::filesystem::path> files_named(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  // A directory is listed in no particular order, so the names are sorted to make the result the
  // same each time.
  std::ranges::sort(out);
  return out;
}

// The brain's file moved away (or emptied) with its -wal or hot journal left in the data folder,
// as moving only brain.sqlite away leaves it: SQLite would delete such a journal, and the rows
// committed in it, as the journal of an empty database. The brain MCP server leaves every file as
// it is; the app sets the journal aside, with the -shm of a -wal, under a name that says so, and
// makes a new brain. The file and the journal set aside read as the brain they were, rows and all.
TEST_F(BrainTest, AJournalWithoutItsFileIsSetAsideAndANewBrainMade) {
  enum class Left { wal, wal_without_shm, journal };
  enum class File {
    moved_away,
    emptied,
    linked,  // a link to an emptied file, whose journals SQLite finds beside it
  };
  struct Case {
    const char* name;
    Left left;
    File file;
  };
  const Case cases[] = {
      {"a -wal, the file moved away", Left::wal, File::moved_away},
      {"a -wal, the file emptied", Left::wal, File::emptied},
      {"a -wal without its -shm, the file moved away", Left::wal_without_shm, File::moved_away},
      {"a -wal without its -shm, the file emptied", Left::wal_without_shm, File::emptied},
      {"a hot journal, the file moved away", Left::journal, File::moved_away},
      {"a hot journal, the file emptied", Left::journal, File::emptied},
      {"a -wal, the file a link to an emptied file", Left::wal, File::linked},
  };
  // A copy of the main file from before it is lost. At the end of a case the journal that was set
  // aside is put beside it again to see whether the rows are still there.
  const auto moved = dir_.path() / "moved" / "brain.sqlite";
  std::filesystem::create_directory(moved.parent_path());
  const auto target = dir_.path() / "target" / "brain.sqlite";
  std::filesystem::create_directory(target.parent_path());
  // Each case on its own, so that a failed one does not hide the rest.
  const auto check = [&](const Case& c) {
    // Clears both folders, because the journals set aside by earlier cases would otherwise be
    // found too and break the count of exactly one. Removing a symbolic link removes the link and
    // not its target.
    for (const auto& folder : {dir_.path(), target.parent_path()}) {
      for (const auto& file : files_named(folder, "brain.sqlite")) std::filesystem::remove(file);
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(moved.string() + suffix);
    // The file SQLite opens, and finds the journals beside.
    const std::filesystem::path real = c.file == File::linked ? target : db_;
    if (c.left == Left::journal) {
      leave_unfinished(real, "CREATE TABLE projects (id TEXT); INSERT INTO projects VALUES ('web');",
                       Unfinished::journal);
    } else {
      copy_running_brain(real, c.left == Left::wal);
    }
    // Must come before the file is removed or emptied below, while its pages still exist.
    std::filesystem::copy_file(real, moved);
    if (c.file == File::moved_away) {
      std::filesystem::remove(real);
    } else {
      ASSERT_TRUE(write_file_atomic(real, ""));
    }
    if (c.file == File::linked) std::filesystem::create_symlink(target, db_);
    const std::string journal = c.left == Left::journal ? "-journal" : "-wal";
    // Taken at the real file rather than the link, since that is where SQLite looks for the
    // journals.
    const std::string left = file_and_journals(real);

    const auto server = AgentBrain::open(db_, "web", AuthorIdentity{"alice", "claude", "s1"});
    ASSERT_FALSE(server.has_value());
    EXPECT_TRUE(file_and_journals(real) == left);
    // The server must not have made a file where there was none; where the file was emptied, it
    // must still be there.
    EXPECT_EQ(std::filesystem::exists(real), c.file != File::moved_away);

    ::testing::internal::CaptureStderr();
    const auto brain = Brain::open(db_);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(brain.has_value()) << brain.error().message();
    EXPECT_TRUE((*brain)->projects()->empty());
    // Looked for beside the real file, which for the link is the target's folder. The name is
    // searched by its beginning because the time at its end is not known.
    const auto set_aside = files_named(real.parent_path(), "brain.sqlite" + journal + ".orphaned-");
    ASSERT_EQ(set_aside.size(), 1u) << said;
    EXPECT_THAT(said, HasSubstr(real.string() + journal + " was found without its brain"));
    EXPECT_THAT(said, HasSubstr("it was kept as " + set_aside[0].string()));
    // The -shm goes with its -wal, under the same time.
    const std::string stamp = set_aside[0].string().substr(set_aside[0].string().rfind('-'));
    const auto shm = files_named(real.parent_path(), "brain.sqlite-shm.orphaned-");
    // With no -shm beside the -wal, or with a rollback journal, there is nothing to go along with
    // it.
    if (c.left == Left::wal) {
      ASSERT_EQ(shm.size(), 1u);
      EXPECT_TRUE(shm[0].string().ends_with(stamp));
    } else {
      EXPECT_TRUE(shm.empty());
    }
    // Put back beside the file, the journal restores what was committed.
    std::filesystem::copy_file(set_aside[0], moved.string() + journal);
    EXPECT_EQ(testing::run_program({"sqlite3", "-batch", moved.string(), "SELECT id FROM projects;"}).output, "web\n");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A brain copied without its -shm, as backups and sync tools copy a folder whose program is running:
// SQLite reads every row from the file and its -wal, and the app opens it, its first connection
// making the -shm anew. The brain MCP server, which never makes what the app has not opened, leaves
// the copy as it is until the app has opened it.
TEST_F(BrainTest, ABrainCopiedWithoutItsShmOpensWithItsRows) {
  // The project "web" is in the copied -wal and not yet in the main file, so finding it later
  // proves that the -wal was read.
  copy_running_brain(db_, false);
  const std::string copied = file_and_journals(db_);
  const AuthorIdentity alice{"alice", "claude", "s1"};
  const auto server = AgentBrain::open(db_, "web", alice);
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message(),
            "database error: " + db_.string() + " is not a brain the app has opened yet; it was left as it is");
  EXPECT_TRUE(file_and_journals(db_) == copied);

  const auto brain = Brain::open(db_);
  ASSERT_TRUE(brain.has_value()) << brain.error().message();
  const auto projects = (*brain)->projects();
  ASSERT_TRUE(projects.has_value());
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->front().id, "web");
  // Checked while `brain` is still open, since the -shm is removed again when the last connection
  // closes.
  EXPECT_TRUE(std::filesystem::exists(db_.string() + "-shm"));

  // The same call that was refused above now succeeds; all that changed in between is that the app
  // opened the file.
  const auto opened = AgentBrain::open(db_, "web", alice);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const auto context = (*opened)->context();
  ASSERT_TRUE(context.has_value()) << context.error().message();
  EXPECT_EQ(context->project.name, "Web");
}

TEST_F(BrainTest, ADanglingLinkIsRefusedAndNothingIsMadeAtItsTarget) {
  const auto target = dir_.path() / "elsewhere" / "brain.sqlite";
  std::filesystem::create_directory(target.parent_path());
  // The target's folder exists and only the file is missing, so nothing but the refusal keeps a
  // database from being made there: SQLite follows links when it creates a file.
  std::filesystem::create_symlink(target, db_);
  const auto brain = Brain::open(db_);
  ASSERT_FALSE(brain.has_value());
  EXPECT_EQ(brain.error().message(),
            "database error: " + db_.string() + " is a symbolic link to a missing file; it was left as it is");
  EXPECT_FALSE(std::filesystem::exists(target));
  // Asks about the link itself; `exists` would follow it and answer for the missing target.
  EXPECT_TRUE(std::filesystem::is_symlink(db_));
}

// What the app writes is never longer than what is read back whole; a longer value is refused with
// its name and its limit before the database is touched.
TEST_F(BrainTest, OverLongValuesAreRefusedByName) {
  auto brain = open_brain();
  ASSERT_TRUE(brain);
  ASSERT_TRUE(brain->upsert_project("web", "Web", "/src/web").has_value());
  // One byte over the limit in each of the three, so a check that is off by one is caught here,
  // and at the exact limit further down.
  const std::string text(kMaxTextBytes + 1, 't');
  const std::string name(kMaxNameBytes + 1, 'n');
  const std::string path(kMaxPathBytes + 1, 'p');
  const AuthorIdentity user{"you", "user", "ui"};
  struct Case {
    const char* name;
    // Held as a function so that the write happens inside its own case, under that case's trace,
    // and not while the table is being built.
    std::function<BrainResult<void>()> write;
    std::string error;
  };
  // The writes return different types on success; this keeps only whether they failed and with
  // which error, so they fit into one table.
  const auto done = [](const auto& result) -> BrainResult<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // Three limits are in play: ids, names, titles and details are held to the text limit of 16384
  // bytes, the folder to 4096 and the reviewer to 256.
  const Case cases[] = {
      {"project id", [&] { return done(brain->upsert_project(text, "x", "/x")); },
       "invalid input: the project's id is longer than 16384 bytes"},
      {"project name", [&] { return done(brain->upsert_project("web", text, "/x")); },
       "invalid input: the project's name is longer than 16384 bytes"},
      {"repository", [&] { return done(brain->upsert_project("web", "Web", path)); },
       "invalid input: the project's repository folder is longer than 4096 bytes"},
      {"reviewer", [&] { return done(brain->set_reviewer("web", name)); },
       "invalid input: the reviewer's name is longer than 256 bytes"},
      {"title", [&] { return done(brain->add_task("web", text, "", user)); },
       "invalid input: the task's title is longer than 16384 bytes"},
      {"detail", [&] { return done(brain->add_task("web", "t", text, user)); },
       "invalid input: the task's detail is longer than 16384 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.write();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.error);
  }
  // The row still has its first values and there is no task, so none of the refused writes was
  // stored even in part.
  EXPECT_EQ(sql("SELECT id, name, repo_path, ifnull(reviewer,'-') FROM projects; SELECT count(*) FROM tasks;"),
            "web|Web|/src/web|-\n0\n");
  // At the limits they are taken whole.
  ASSERT_TRUE(brain->set_reviewer("web", std::string(kMaxNameBytes, 'n')).has_value());
  const auto task = brain->add_task("web", std::string(kMaxTextBytes, 't'), std::string(kMaxTextBytes, 'd'), user);
  ASSERT_TRUE(task.has_value()) << task.error().message();
  // Comes back at full length without an ellipsis: the largest text that may be written is one
  // that reading does not cut.
  EXPECT_EQ(task->title, std::string(kMaxTextBytes, 't'));
}

TEST_F(BrainTest, OurFilesCarryTheApplicationId) {
  open_brain();
  // The id is stored in the file's header, so another process reads it without knowing the schema.
  EXPECT_EQ(sql("PRAGMA application_id"), std::to_string(kBrainApplicationId) + "\n");
  open_brain();  // and it is recognised by it
}

TEST_F(BrainTest, OpenFailsWithTheLibraryMessage) {
  // SQLite makes a missing file but not a missing folder, so the open fails inside the library,
  // and its message is passed on behind the usual prefix.
  const auto brain = Brain::open(dir_.path() / "missing" / "brain.sqlite");
  ASSERT_FALSE(brain.has_value());
  EXPECT_EQ(brain.error().message(), "database error: unable to open database file");

  // A folder where the file should be. Only the prefix is checked here, so the wording after it is
  // left open.
  std::filesystem::create_directory(dir_.path() / "folder.sqlite");
  EXPECT_THAT(Brain::open(dir_.path() / "folder.sqlite").error().message(), StartsWith("database error: "));
}

}  // namespace
}  // namespace vellicor::brain
