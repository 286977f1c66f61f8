// Deleting a session (alone or with its project) with its worktree: the worktree goes unless it
// alone holds something of the user's, which a removal would lose for good; then it stays and the
// deletion's note says why. The session's branch and its commits stay either way.

#include <gtest/gtest.h>

#include "core/git/git.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::SessionRecord;

namespace {

namespace fs = std::filesystem;
using testing::SupervisorTest;
using testing::write_file;

class WorktreeRemovalTest : public SupervisorTest {
 protected:
  // Runs git in `dir` as the agent would, with an identity of its own.
  std::string git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=Agent", "-c", "user.email=agent@example.com"});
    auto out = git::run_git(dir, args);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
    return out.value_or("");
  }
  void commit_file(const fs::path& wt, const std::string& name) {
    write_file(wt / name, name + "\n");
    git(wt, {"add", name});
    git(wt, {"commit", "-m", "add " + name});
  }
};

TEST_F(WorktreeRemovalTest, AWorktreeThatAloneHoldsSomethingIsKeptAndTheNoteSaysWhy) {
  enum class State { clean, uncommitted, detached_off_refs, detached_on_branch, mid_rebase_amended, mid_merge };
  enum class Deletion { session, project };
  struct Case {
    State state;
    Deletion deletion;
    std::optional<std::string> kept_because;
    std::string name;
  };
  const std::string off_refs = "its HEAD is at a commit that no branch or tag contains";
  const Case cases[] = {
      {State::clean, Deletion::session, std::nullopt, "clean, an ignored file in it"},
      {State::uncommitted, Deletion::session, "it has uncommitted changes", "an uncommitted change"},
      {State::detached_off_refs, Deletion::session, off_refs, "detached HEAD at a commit on no branch or tag"},
      {State::detached_off_refs, Deletion::project, off_refs, "detached HEAD off every ref, delete_project"},
      {State::detached_on_branch, Deletion::session, std::nullopt, "detached HEAD at a commit a branch contains"},
      {State::mid_rebase_amended, Deletion::session, "a rebase is in progress in it",
       "mid-rebase with an amended commit"},
      {State::mid_rebase_amended, Deletion::project, "a rebase is in progress in it", "mid-rebase, delete_project"},
      {State::mid_merge, Deletion::session, "a merge is in progress in it", "mid-merge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start_with_project();
    const SessionRecord session = new_session("Fix the bug", true);
    const fs::path repo = project_.repo_path;
    const fs::path wt = supervisor_->prepare_worktree(session.spec, project_).value();
    const std::string& branch = session.spec.branch;
    // The agent's work on its branch.
    commit_file(wt, "one.txt");
    commit_file(wt, "two.txt");
    // A commit that only the worktree holds, when it has one.
    std::optional<std::string> own_commit;
    switch (c.state) {
      case State::clean:
        write_file(repo / ".git" / "info" / "exclude", "*.log\n");
        write_file(wt / "build.log", "ignored");
        break;
      case State::uncommitted: write_file(wt / "one.txt", "changed\n"); break;
      case State::detached_off_refs:
        git(wt, {"checkout", "--detach"});
        commit_file(wt, "three.txt");
        own_commit = git(wt, {"rev-parse", "HEAD"});
        break;
      case State::detached_on_branch: git(wt, {"checkout", "--detach", "HEAD~1"}); break;
      case State::mid_rebase_amended:
        // Stopped at the first of the two commits to edit it, and amended.
        git(wt, {"-c", "sequence.editor=sed -i 1s/^pick/edit/", "rebase", "-i", "HEAD~2"});
        git(wt, {"commit", "--amend", "-m", "add one.txt, amended"});
        own_commit = git(wt, {"rev-parse", "HEAD"});
        break;
      case State::mid_merge: {
        // A merge whose result is this branch's tree, not committed yet.
        const std::string other = git(repo, {"commit-tree", "main^{tree}", "-p", "main", "-m", "other work"});
        git(repo, {"branch", "other", other});
        git(wt, {"merge", "--no-ff", "--no-commit", "-s", "ours", "other"});
        break;
      }
    }
    const std::string branch_tip = git(repo, {"rev-parse", branch});

    std::optional<std::string> note;
    if (c.deletion == Deletion::session) {
      auto deleted = run(supervisor_->delete_session(session.spec.id, true));
      ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "");
      note = **deleted;
    } else {
      auto deleted = run(supervisor_->delete_project(project_.id, true));
      ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "");
      ASSERT_LE((*deleted)->size(), 1u);
      if (!(*deleted)->empty()) note = (*deleted)->front();
    }

    if (c.kept_because) {
      EXPECT_EQ(note, "The worktree at " + wt.string() + " was kept: git worktree remove failed: " + *c.kept_because +
                          ", so it was left in place");
    } else {
      EXPECT_EQ(note, std::nullopt);
    }
    EXPECT_EQ(fs::exists(wt), c.kept_because.has_value());
    if (own_commit) {
      EXPECT_EQ(git(wt, {"rev-parse", "HEAD"}), *own_commit) << "the commit is still the worktree's";
    }
    EXPECT_EQ(git(repo, {"rev-parse", branch}), branch_tip) << "the branch stays as it was";
    EXPECT_TRUE(supervisor_->sessions().empty()) << "the session is deleted either way";
  }
}

}  // namespace
}  // namespace vellicor::supervisor
