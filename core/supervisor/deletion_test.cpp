// Deleting a session (alone or with its project) while a start of it is under way, or once it runs:
// the deletion answers at once, whatever the start waits for (the profile's sign-in check, git);
// the start is called off and takes back what it made, and nothing of the session is left running
// or able to call in.

#include <gtest/gtest.h>

#include "core/git/git.h"
#include "core/hooks/http_client.h"
#include "core/testing/processes.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::ApprovalState;
using records::ProfileState;
using records::SessionRecord;
using records::SessionStatus;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using adapters::CommandLine;
using testing::eventually;
using testing::new_marker;
using testing::processes_marked;
using testing::SupervisorTest;
using testing::TerminalRecorder;
using testing::write_script;

class DeletionDuringStartTest : public SupervisorTest {
 protected:
  // The answer of a hook call for the session: 404 while it has no registration.
  int notice_status(const std::string& id) {
    const auto reply = hooks::exchange(supervisor_->hooks().port(),
                                       hooks::post_with_token("/agent/notice/" + id, std::string(64, 'a'), "{}"));
    return reply ? reply->status : -1;
  }

  // Every checkout in the project's repository then hangs in its post-checkout hook, which first
  // leaves the file `entered`; the hook's shell carries `marker` as an argument.
  void hang_checkouts(const std::string& marker, const fs::path& entered) {
    const fs::path hooks = root_ / "hooks";
    write_script(hooks / "post-checkout",
                 ": > '" + entered.string() + "'\nexec /bin/sh -c 'sleep 600; exit 0' '" + marker + "'\n");
    ASSERT_TRUE(git::run_git(project_.repo_path, {"config", "core.hooksPath", hooks.string()}).has_value());
  }
};

TEST_F(DeletionDuringStartTest, TheStartIsCalledOffAndNothingIsLeft) {
  enum class Start { terminal, headless };
  // Where the start is when the deletion comes: its sign-in check has not answered, its git run is
  // stuck in a hook, or it has started the agent.
  enum class Moment { checking_sign_in, in_git, started };
  enum class Deletion { session, project };
  struct Case {
    Start start;
    Moment moment;
    Deletion deletion;
    bool store_fails;  // sessions.json cannot be written: the deletion fails and the session stays
    std::string name;
  };
  const Case cases[] = {
      {Start::terminal, Moment::checking_sign_in, Deletion::session, false, "terminal opening checking sign-in"},
      {Start::terminal, Moment::checking_sign_in, Deletion::project, false, "terminal opening, delete_project"},
      {Start::headless, Moment::checking_sign_in, Deletion::session, false, "headless start checking sign-in"},
      {Start::headless, Moment::checking_sign_in, Deletion::project, false, "headless start, delete_project"},
      {Start::headless, Moment::in_git, Deletion::session, false, "headless start in git"},
      {Start::headless, Moment::in_git, Deletion::project, false, "headless start in git, delete_project"},
      {Start::terminal, Moment::in_git, Deletion::session, false, "terminal opening in git"},
      {Start::headless, Moment::checking_sign_in, Deletion::session, true, "headless start, store fails"},
      {Start::terminal, Moment::checking_sign_in, Deletion::session, true, "terminal opening, store fails"},
      {Start::headless, Moment::in_git, Deletion::session, true, "headless start in git, store fails"},
      {Start::terminal, Moment::started, Deletion::session, false, "open agent terminal"},
      {Start::headless, Moment::started, Deletion::session, false, "headless run"},
  };
  // A called-off start takes back what it made with git runs that nothing here holds, and that a
  // loaded machine can keep for seconds: their limit stays far above that.
  config_.take_back_limit = 60s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start_with_project();
    claude().set_terminal(CommandLine{"/bin/sh", {"-c", "exec sleep 30"}});
    const SessionRecord session = new_session("Fix the bug", true);
    const std::string id = session.spec.id;
    const fs::path worktree = supervisor_->worktree_path(session.spec, project_).value();
    const std::string marker = new_marker("post-checkout");
    const fs::path entered = root_ / "hook-entered";

    if (c.moment == Moment::checking_sign_in) claude().close_checks();
    if (c.moment == Moment::in_git) hang_checkouts(marker, entered);
    TerminalRecorder rec;
    auto started = c.start == Start::terminal
                       ? async::spawn(rt_, supervisor_->open_agent_terminal(id, 80, 24, rec.callback()))
                       : async::spawn(rt_, supervisor_->start_session(id));
    switch (c.moment) {
      case Moment::checking_sign_in: ASSERT_TRUE(eventually([&] { return claude().checks() == 1; })); break;
      case Moment::in_git: ASSERT_TRUE(eventually([&] { return fs::exists(entered); }, 60s)); break;
      case Moment::started: ASSERT_TRUE(started.wait_for(60s)); break;
    }
    std::optional<std::string> approval;
    if (c.moment == Moment::started) {
      ASSERT_EQ(notice_status(id), 403) << "registered while the agent runs";
      records::ApprovalRequest request;
      request.session_id = id;
      request.title = "Bash";
      approval = supervisor_->approvals()->open(std::move(request)).approval.id;
    }
    if (c.store_fails) {
      fs::remove(data_ / "sessions.json");
      fs::create_directories(data_ / "sessions.json" / "blocker");  // a folder where the file belongs
    }

    // The deletion answers without waiting for the check, git or the agent.
    std::string deletion_error;
    if (c.deletion == Deletion::session) {
      auto deletion = async::spawn(rt_, supervisor_->delete_session(id, true));
      ASSERT_TRUE(deletion.wait_for(15s)) << "the deletion did not answer";
      auto deleted = deletion.join_blocking();
      if (!deleted->has_value()) deletion_error = deleted->error().message();
    } else {
      auto deletion = async::spawn(rt_, supervisor_->delete_project(project_.id, true));
      ASSERT_TRUE(deletion.wait_for(15s)) << "the deletion did not answer";
      auto deleted = deletion.join_blocking();
      if (!deleted->has_value()) deletion_error = deleted->error().message();
    }
    EXPECT_EQ(deletion_error, c.store_fails ? "Is a directory" : "");

    // The start answers too, its sign-in check still unanswered.
    ASSERT_TRUE(started.wait_for(60s));
    auto answer = started.join_blocking();
    ASSERT_TRUE(answer.has_value());
    if (c.moment == Moment::started) {
      EXPECT_TRUE(answer->has_value());
    } else {
      ASSERT_FALSE(answer->has_value());
      EXPECT_EQ(answer->error().message(), "session not found");
      EXPECT_TRUE(claude().terminal_launches().empty());
      EXPECT_TRUE(claude().launches().empty());
    }

    EXPECT_TRUE(eventually([&] { return claude().checks_under_way() == 0; })) << "the sign-in check was ended";
    EXPECT_NE(supervisor_->profiles().at(0).second.state(), ProfileState::checking);
    EXPECT_TRUE(eventually([&] { return processes_marked(marker).empty(); })) << "the hook was ended";
    EXPECT_TRUE(eventually([&] { return processes_marked(worktree.string()).empty(); })) << "git was ended";
    EXPECT_FALSE(supervisor_->terminals().is_open(id));
    EXPECT_FALSE(supervisor_->is_running(id));
    EXPECT_FALSE(fs::exists(worktree));
    // A branch the agent has worked on is the user's; one that a called-off start made is not.
    EXPECT_EQ(git::branch_exists(project_.repo_path, session.spec.branch), c.moment == Moment::started);
    EXPECT_FALSE(fs::exists(data_ / "sessions" / id));
    EXPECT_EQ(notice_status(id), 404) << "no hook registration";
    if (approval) {
      const auto approvals = supervisor_->approvals()->list();
      ASSERT_EQ(approvals.size(), 1u);
      EXPECT_EQ(approvals[0].state, ApprovalState::expired);
    }
    if (c.store_fails) {
      // The session stays listed, and nothing of it runs or starts.
      const SessionRecord kept = record(id);
      EXPECT_EQ(kept.status, SessionStatus::stopped);
      EXPECT_EQ(kept.detail, std::nullopt);
    } else {
      EXPECT_TRUE(supervisor_->sessions().empty());
    }
  }
}

// The take-back of a called-off start is bounded too: with the start's git held in a hook and every
// ref deletion held as well (so the start's new branch cannot be taken back), the deletion still
// answers; the branch is left, and the log says so.
TEST_F(DeletionDuringStartTest, ADeletionAnswersWhileTheTakeBacksHooksHang) {
  // Long enough for the take-back's other git runs on a loaded machine; the held hook sleeps far longer.
  config_.take_back_limit = 1s;
  start_with_project();
  const SessionRecord session = new_session("Fix the bug", true);
  const std::string id = session.spec.id;
  const fs::path worktree = supervisor_->worktree_path(session.spec, project_).value();
  const std::string marker = new_marker("git-hook");
  const fs::path entered = root_ / "hook-entered";
  hang_checkouts(marker, entered);
  write_script(root_ / "hooks" / "reference-transaction",
               "while read -r old new ref; do\n"
               "  [ \"$1\" = prepared ] && [ \"$new\" = 0000000000000000000000000000000000000000 ] &&\n"
               "    exec /bin/sh -c 'sleep 600; exit 0' '" +
                   marker +
                   "'\n"
                   "done\n"
                   "exit 0\n");

  const std::string start = git::run_git(project_.repo_path, {"rev-parse", "HEAD"}).value_or("");
  ::testing::internal::CaptureStderr();
  auto started = async::spawn(rt_, supervisor_->start_session(id));
  const bool in_git = eventually([&] { return fs::exists(entered); }, 60s);
  auto deletion = async::spawn(rt_, supervisor_->delete_session(id, true));
  const bool answered = in_git && deletion.wait_for(15s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(in_git);
  ASSERT_TRUE(answered) << "the deletion did not answer";

  auto deleted = deletion.join_blocking();
  ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "");
  EXPECT_EQ(**deleted, std::nullopt);
  ASSERT_TRUE(started.wait_for(10s));
  auto answer = started.join_blocking();
  ASSERT_TRUE(answer && !answer->has_value());
  EXPECT_EQ(answer->error().message(), "session not found");
  EXPECT_TRUE(eventually([&] { return processes_marked(marker).empty(); })) << "the hooks were ended";
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_TRUE(supervisor_->sessions().empty());
  EXPECT_TRUE(git::branch_exists(project_.repo_path, session.spec.branch)) << "left";
  EXPECT_EQ(log, "vellicor: a called-off worktree add at " + worktree.string() + " in " + project_.repo_path +
                     " left the branch " + session.spec.branch + " as it is: git update-ref -d refs/heads/" +
                     session.spec.branch + " " + start + " did not end in time, so it was ended\n");
  // Git, ended at the limit, removed its locks: the repository's own upkeep works.
  EXPECT_FALSE(fs::exists(fs::path(project_.repo_path) / ".git" / "packed-refs.lock"));
  fs::remove(root_ / "hooks" / "reference-transaction");
  EXPECT_TRUE(git::run_git(project_.repo_path, {"pack-refs", "--all"}).has_value());
}

}  // namespace
}  // namespace vellicor::supervisor
