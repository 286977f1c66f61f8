/*
 * Drives the project commands through the command fixture and checks both the JSON they answer and
 * the exact error texts. The first tests cover adding and creating projects, adding tasks and
 * setting a reviewer, with the order in which bad input is reported. The last one uses a fixture
 * that already has the project "app" and checks that deleting it leaves the sessions and terminal
 * channels of others alone.
 */
#include "app/shell/commands/project_commands.h"

#include <gtest/gtest.h>

#include "app/shell/testing/commands_fixture.h"
#include "core/base/files.h"

namespace vellicor::shell {

using records::SupervisorEvent;

namespace {

using ProjectCommands = testing::CommandsTest;

// The id is made from the name in lower case with the outer blanks gone and a dash between words,
// so " My App " gives "my-app" while the name itself stays untouched.
TEST_F(ProjectCommands, AddProjectTrimsThePathButNotTheName) {
  start_commands();
  const auto repo = make_repo("my-repo");
  const Json project = ok("add_project", Json{{"name", " My App "}, {"path", "  " + repo.string() + "\t"}});
  EXPECT_EQ(project["id"], "my-app");
  EXPECT_EQ(project["name"], " My App ");
  EXPECT_EQ(project["repo_path"], repo.string());
  EXPECT_TRUE(project["reviewer"].is_null());
  EXPECT_EQ(ok("snapshot")["projects"][0]["repo_path"], repo.string());

  // A folder that exists but holds no repository; the error quotes the path without the blanks
  // sent around it.
  const auto plain = root_ / "plain";
  std::filesystem::create_directories(plain);
  EXPECT_EQ(error("add_project", Json{{"name", "x"}, {"path", " " + plain.string() + " "}}),
            plain.string() + " is not a Git repository");
}

// The slash cannot be part of one folder name, so "a/b" becomes the id and folder "a-b", while the
// README heading keeps the name as given.
TEST_F(ProjectCommands, CreateProjectMakesTheFolderFromTheName) {
  start_commands();
  const Json project = ok("create_project", Json{{"name", "a/b"}, {"parent", " " + root_.string() + " "}});
  EXPECT_EQ(project["id"], "a-b");
  EXPECT_EQ(project["name"], "a/b");
  EXPECT_EQ(project["repo_path"], (root_ / "a-b").string());
  EXPECT_EQ(read_file(root_ / "a-b" / "README.md").value_or(""), "# a/b\n");
  EXPECT_EQ(error("create_project", Json{{"name", "   "}, {"parent", root_.string()}}), "give the project a name");
  // The same request as the first: its folder now holds the README, so it counts as not empty.
  EXPECT_EQ(error("create_project", Json{{"name", "a/b"}, {"parent", root_.string()}}),
            "git init failed: " + (root_ / "a-b").string() + " already exists and isn't empty");
}

TEST_F(ProjectCommands, AddTaskKeepsTheTitleAndAnnouncesTheChange) {
  start_commands();
  ok("add_project", Json{{"name", "Demo"}, {"path", make_repo("demo").string()}});
  // Drains the event that adding the project raised, so that the count below covers the task
  // alone.
  events();  // nothing else is pending
  // Both the title and the project are bad here; the blank title is reported, so it is checked
  // before the project is looked up.
  EXPECT_EQ(error("add_task", Json{{"projectId", "nope"}, {"title", "   "}, {"detail", ""}}),
            "invalid input: task title is empty");
  EXPECT_EQ(error("add_task", Json{{"projectId", "nope"}, {"title", "t"}, {"detail", ""}}), "project nope not found");
  // Title and detail are both missing; the handler reads title first, so that is the key named.
  EXPECT_EQ(error("add_task", Json{{"projectId", "demo"}}),
            "invalid args `title` for command `add_task`: command add_task missing required key title");
  const Json task = ok("add_task", Json{{"projectId", "demo"}, {"title", " spaced "}, {"detail", "d"}});
  EXPECT_EQ(task["title"], " spaced ");
  EXPECT_EQ(task["created_by"], "you (user)");
  EXPECT_EQ(task["status"], "open");
  EXPECT_TRUE(task["claimed_by"].is_null());
  // The refused calls above announced nothing: one event, from the one task that was stored.
  const auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], SupervisorEvent(SupervisorEvent::BrainChanged{"demo"}));
}

TEST_F(ProjectCommands, SetReviewerTrimsAndClears) {
  start_commands();
  ok("add_project", Json{{"name", "Demo"}, {"path", make_repo("demo").string()}});
  EXPECT_EQ(ok("set_reviewer", Json{{"projectId", "demo"}, {"reviewer", " codex "}})["reviewer"], "codex");
  // Three ways to say "no reviewer": an empty string, null and no key at all.
  for (const Json& args : {Json{{"projectId", "demo"}, {"reviewer", ""}},
                           Json{{"projectId", "demo"}, {"reviewer", nullptr}}, Json{{"projectId", "demo"}}}) {
    // Set again on each round, so that every form has a reviewer to clear.
    ok("set_reviewer", Json{{"projectId", "demo"}, {"reviewer", "claude"}});
    EXPECT_TRUE(ok("set_reviewer", args)["reviewer"].is_null()) << args.dump();
  }
  EXPECT_EQ(error("set_reviewer", Json{{"projectId", "nope"}, {"reviewer", "x"}}), "project nope not found");
}

using ProjectDeletion = testing::CommandsWithProjectTest;

TEST_F(ProjectDeletion, DropsOnlyItsSessionsChannels) {
  ok("add_project", Json{{"name", "Other"}, {"path", make_repo("other").string()}});
  const std::string mine = new_session();
  const std::string theirs = new_session("other");
  // Two of these ids belong to no session, so deleting a project must leave their channels in
  // place, as it must the other project's.
  for (const auto& id : {mine, theirs, std::string("shell-1"), std::string("signin-x")}) {
    state_->terminal_channels->insert(id, OutputChannel(host_, 0, 1));
  }
  EXPECT_EQ(error("delete_project", Json{{"id", "nope"}, {"removeWorktrees", false}}), "no such project");
  // The empty array means that the deletion had no notes to report.
  EXPECT_EQ(ok("delete_project", Json{{"id", "app"}, {"removeWorktrees", false}}), Json::array());
  EXPECT_FALSE(state_->terminal_channels->contains(mine));
  for (const auto& id : {theirs, std::string("shell-1"), std::string("signin-x")}) {
    EXPECT_TRUE(state_->terminal_channels->contains(id)) << id;
  }
  const Json snapshot = ok("snapshot");
  ASSERT_EQ(snapshot["sessions"].size(), 1u);
  EXPECT_EQ(snapshot["sessions"][0]["id"], theirs);
  ASSERT_EQ(snapshot["projects"].size(), 1u);
  EXPECT_EQ(snapshot["projects"][0]["id"], "other");
}

}  // namespace
}  // namespace vellicor::shell
