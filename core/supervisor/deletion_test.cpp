// Deleting a session (alone or with its project) while a start of it is still checking the
// profile's sign-in: the deletion answers, and the start then creates nothing and leaves nothing
// running.

#include <gtest/gtest.h>

#include "core/git/git.h"
#include "core/hooks/http_client.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::SessionRecord;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using adapters::CommandLine;
using testing::eventually;
using testing::SupervisorTest;
using testing::TerminalRecorder;

class DeletionDuringStartTest : public SupervisorTest {
 protected:
  // The answer of a hook call for the session: 404 while it has no registration.
  int notice_status(const std::string& id) {
    const auto reply = hooks::exchange(supervisor_->hooks().port(),
                                       hooks::post_with_token("/agent/notice/" + id, std::string(64, 'a'), "{}"));
    return reply ? reply->status : -1;
  }
};

TEST_F(DeletionDuringStartTest, TheStartCreatesNothing) {
  enum class Start { terminal, headless };
  enum class Deletion { session, project };
  struct Case {
    Start start;
    Deletion deletion;
    std::string name;
  };
  const Case cases[] = {
      {Start::terminal, Deletion::session, "terminal opening, delete_session"},
      {Start::terminal, Deletion::project, "terminal opening, delete_project"},
      {Start::headless, Deletion::session, "headless start, delete_session"},
      {Start::headless, Deletion::project, "headless start, delete_project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start_with_project();
    claude().set_terminal(CommandLine{"/bin/sh", {"-c", "exec sleep 30"}});
    const SessionRecord session = new_session("Fix the bug", true);
    const std::string id = session.spec.id;
    const fs::path worktree = supervisor_->worktree_path(session.spec, project_).value();

    claude().close_checks();
    TerminalRecorder rec;
    auto started = c.start == Start::terminal
                       ? async::spawn(rt_, supervisor_->open_agent_terminal(id, 80, 24, rec.callback()))
                       : async::spawn(rt_, supervisor_->start_session(id));
    ASSERT_TRUE(eventually([&] { return claude().checks() == 1; }));

    // The deletion answers while the sign-in check is still held.
    if (c.deletion == Deletion::session) {
      auto deleted = run(supervisor_->delete_session(id, true));
      ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "no answer");
    } else {
      auto deleted = run(supervisor_->delete_project(project_.id, true));
      ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "no answer");
    }
    claude().open_checks();
    ASSERT_TRUE(started.wait_for(10s));
    auto answer = started.join_blocking();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().message(), "session not found");

    EXPECT_FALSE(supervisor_->terminals().is_open(id));
    EXPECT_FALSE(supervisor_->is_running(id));
    EXPECT_TRUE(claude().terminal_launches().empty());
    EXPECT_TRUE(claude().launches().empty());
    EXPECT_FALSE(fs::exists(worktree));
    EXPECT_FALSE(git::branch_exists(project_.repo_path, session.spec.branch));
    EXPECT_FALSE(fs::exists(data_ / "sessions" / id));
    EXPECT_EQ(notice_status(id), 404) << "no hook registration";
    EXPECT_TRUE(supervisor_->sessions().empty());
  }
}

}  // namespace
}  // namespace vellicor::supervisor
