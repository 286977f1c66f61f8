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
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::SupervisorTest;
using testing::write_file;

// Git with a configuration of the test's own: no system file, a global file in the scratch folder.
class WorktreeRemovalTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    write_file(global_config_, "");
  }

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

  ScratchDir config_dir_;
  fs::path global_config_ = config_dir_ / "gitconfig";
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", global_config_.string()};
  ScopedEnv nosystem_{"GIT_CONFIG_NOSYSTEM", "1"};
};

// The user's settings that hide changes from git's own look at a worktree.
enum class Settings { none, in_repository, global };

TEST_F(WorktreeRemovalTest, AWorktreeThatAloneHoldsSomethingIsKeptAndTheNoteSaysWhy) {
  enum class State {
    clean,
    uncommitted,
    untracked_files,
    untracked_ignored_by_the_user_only,
    detached_off_refs,
    detached_on_branch,
    reflog_only_commit,
    amended_on_branch,
    mid_rebase_amended,
    mid_merge
  };
  enum class Deletion { session, project };
  struct Case {
    State state;
    Deletion deletion;
    std::optional<std::string> kept_because;
    std::string name;
    // Also run with the settings that hide changes (in the repository and in the global file).
    bool with_settings = false;
  };
  const std::string uncommitted = "it has uncommitted changes";
  const std::string off_refs = "its HEAD is at a commit that no branch or tag contains";
  const std::string reflog_off_refs = "its HEAD's reflog holds commits that no branch or tag contains";
  const Case cases[] = {
      {State::clean, Deletion::session, std::nullopt, "clean, an ignored file in it", true},
      {State::uncommitted, Deletion::session, uncommitted, "an uncommitted change", true},
      {State::untracked_files, Deletion::session, uncommitted, "new files never added, one in a new folder", true},
      {State::untracked_files, Deletion::project, uncommitted, "new files never added, delete_project"},
      {State::untracked_ignored_by_the_user_only, Deletion::session, uncommitted,
       "a new file that only the user's own excludes file ignores", true},
      {State::detached_off_refs, Deletion::session, off_refs, "detached HEAD at a commit on no branch or tag", true},
      {State::detached_off_refs, Deletion::project, off_refs, "detached HEAD off every ref, delete_project"},
      {State::detached_on_branch, Deletion::session, std::nullopt, "detached HEAD at a commit a branch contains"},
      {State::reflog_only_commit, Deletion::session, reflog_off_refs,
       "a detached commit, then back on the branch: only HEAD's reflog holds it", true},
      {State::reflog_only_commit, Deletion::project, reflog_off_refs, "a commit only HEAD's reflog holds, project"},
      {State::amended_on_branch, Deletion::session, std::nullopt,
       "an amended commit on the branch: the branch's reflog, which stays, holds the old one"},
      {State::mid_rebase_amended, Deletion::session, "a rebase is in progress in it",
       "mid-rebase with an amended commit"},
      {State::mid_rebase_amended, Deletion::project, "a rebase is in progress in it", "mid-rebase, delete_project"},
      {State::mid_merge, Deletion::session, "a merge is in progress in it", "mid-merge"},
  };
  for (const Settings settings : {Settings::none, Settings::in_repository, Settings::global}) {
    for (const Case& c : cases) {
      if (settings != Settings::none && !c.with_settings) continue;
      SCOPED_TRACE(c.name + (settings == Settings::none            ? ""
                             : settings == Settings::in_repository ? ", settings in the repository"
                                                                   : ", settings in the global file"));
      TearDown();
      SetUp();
      start_with_project();
      const SessionRecord session = new_session("Fix the bug", true);
      const fs::path repo = project_.repo_path;
      // Untracked files hidden from `git status`, submodules and their summaries passed over, a
      // header line, and the user's own excludes file (which names the agent's new folder).
      const std::string hiding =
          "[status]\n\tshowUntrackedFiles = no\n\tbranch = true\n\tshowStash = true\n\tsubmoduleSummary = true\n"
          "[diff]\n\tignoreSubmodules = all\n";
      write_file(config_dir_ / "excludes", "docs/\nscratch.txt\n");
      if (settings == Settings::in_repository) {
        git(repo, {"config", "status.showUntrackedFiles", "no"});
        git(repo, {"config", "diff.ignoreSubmodules", "all"});
        git(repo, {"config", "core.excludesFile", (config_dir_ / "excludes").string()});
      }
      if (settings == Settings::global) {
        write_file(global_config_, hiding + "[core]\n\texcludesFile = " + (config_dir_ / "excludes").string() + "\n");
      }
      const fs::path wt = supervisor_->prepare_worktree(session.spec, project_).value();
      const std::string& branch = session.spec.branch;
      // The agent's work on its branch.
      commit_file(wt, "one.txt");
      commit_file(wt, "two.txt");
      // A commit that only the worktree holds, when it has one.
      std::optional<std::string> own_commit;
      std::vector<fs::path> own_files;
      switch (c.state) {
        case State::clean:
          write_file(repo / ".git" / "info" / "exclude", "*.log\n");
          write_file(wt / "build.log", "ignored");
          break;
        case State::uncommitted: write_file(wt / "one.txt", "changed\n"); break;
        case State::untracked_files:
          own_files = {wt / "new_feature.py", wt / "docs" / "plan.md"};
          for (const fs::path& f : own_files) write_file(f, "the agent's work\n");
          break;
        case State::untracked_ignored_by_the_user_only:
          own_files = {wt / "scratch.txt"};
          write_file(own_files[0], "notes\n");
          break;
        case State::detached_off_refs:
          git(wt, {"checkout", "--detach"});
          commit_file(wt, "three.txt");
          own_commit = git(wt, {"rev-parse", "HEAD"});
          break;
        case State::detached_on_branch: git(wt, {"checkout", "--detach", "HEAD~1"}); break;
        case State::reflog_only_commit:
          git(wt, {"checkout", "--detach"});
          commit_file(wt, "three.txt");
          own_commit = git(wt, {"rev-parse", "HEAD"});
          git(wt, {"checkout", branch});
          break;
        case State::amended_on_branch: git(wt, {"commit", "--amend", "-m", "add two.txt, amended"}); break;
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
      for (const fs::path& f : own_files) EXPECT_TRUE(fs::exists(f)) << f;
      if (own_commit) {
        EXPECT_NE(git(wt, {"rev-list", "--walk-reflogs", "HEAD"}).find(*own_commit), std::string::npos)
            << "the commit is still the worktree's";
      }
      EXPECT_EQ(git(repo, {"rev-parse", branch}), branch_tip) << "the branch stays as it was";
      EXPECT_TRUE(supervisor_->sessions().empty()) << "the session is deleted either way";
    }
  }
}

}  // namespace
}  // namespace vellicor::supervisor
