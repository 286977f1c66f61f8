/*
 * Builds the records by hand, with no database, and compares their compact dumps with literal
 * text, so a renamed key, a dropped null or a changed key order fails the test.
 */
#include "core/brain/records.h"

#include <gtest/gtest.h>

namespace vellicor::brain {
namespace {

// The page reads these exact texts: keys sorted, absent fields as null, the handoff's commit_sha
// column shown as "commit" and its test result as a nested object.
TEST(RecordsTest, JsonFormsListKeysInSortedOrder) {
  const Project project{"web", "Web", "/src/web", 1000, std::nullopt};
  // The empty detail must print as "" while the two absent claim fields print as null.
  const Task task{7, "web", "Fix", "", "open", std::nullopt, std::nullopt, "you (user)", 2000};
  const Note note{3, "web", 7, "info", "hello", "claude", "s1", 3000};
  // Set by name, so that the members left out, such as task_id and reviewer, show that an absent
  // value still prints its key.
  Handoff handoff;
  handoff.id = 4;
  handoff.project_id = "web";
  handoff.from_agent = "claude";
  handoff.from_session = "s1";
  handoff.summary = "done";
  handoff.commit = "abc123";
  handoff.test = TestResult{"ctest", false, "1 failed"};
  handoff.status = "open";
  handoff.created_at = 4000;

  EXPECT_EQ(dump_compact(to_json(project)),
            R"j({"created_at":1000,"id":"web","name":"Web","repo_path":"/src/web","reviewer":null})j");
  // The j delimiter is needed here: "you (user)" contains a parenthesis followed by a quote, which
  // would end a plain raw string early.
  EXPECT_EQ(dump_compact(to_json(task)),
            R"j({"claimed_by":null,"claimed_session":null,"created_by":"you (user)","detail":"","id":7,)j"
            R"j("project_id":"web","status":"open","title":"Fix","updated_at":2000})j");
  EXPECT_EQ(dump_compact(to_json(note)),
            R"j({"author":"claude","author_session":"s1","body":"hello","created_at":3000,"id":3,"kind":"info",)j"
            R"j("project_id":"web","task_id":7})j");
  EXPECT_EQ(
      dump_compact(to_json(handoff)),
      R"j({"branch":null,"commit":"abc123","created_at":4000,"from_agent":"claude","from_session":"s1","id":4,)j"
      R"j("open_question":null,"picked_up_by":null,"project_id":"web","review_notes":null,"review_verdict":null,)j"
      R"j("reviewer":null,"status":"open","summary":"done","task_id":null,)j"
      R"j("test":{"command":"ctest","passed":false,"summary":"1 failed"},"to_agent":null,"worktree":null})j");

  // One task and two empty lists cover both shapes of a list. The task's own text was checked
  // above, so its dump is reused and only the nesting is new.
  const ProjectView view{project, {task}, {}, {}};
  EXPECT_EQ(
      dump_compact(to_json(view)),
      R"j({"handoffs":[],"notes":[],"project":{"created_at":1000,"id":"web","name":"Web","repo_path":"/src/web",)j"
      R"j("reviewer":null},"tasks":[)j" +
          dump_compact(to_json(task)) + "]}");
}

}  // namespace
}  // namespace vellicor::brain
