#include "core/git/git.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::git {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;
using testing::write_script;

// Git with a configuration of the test's own: no system file, a global file in the scratch folder.
class Git : public ::testing::Test {
 protected:
  void SetUp() override { write_file(global_config(), ""); }

  fs::path global_config() const { return dir_ / "gitconfig"; }
  void configure(const std::string& text) { write_file(global_config(), text); }

  std::string git(const fs::path& repo, const std::vector<std::string>& args) {
    auto out = run_git(repo, args);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
    return out.value_or("");
  }

  fs::path make_repo() {
    configure("[user]\n\tname = Tester\n\temail = tester@example.com\n");
    auto repo = init_project_repo(dir_.path(), "repo");
    EXPECT_TRUE(repo.has_value()) << (repo ? "" : repo.error().message());
    return repo.value_or(fs::path());
  }

  ScratchDir dir_;
  ScopedEnv home_{"HOME", dir_.path().string()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_ / "xdg").string()};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", (dir_ / "gitconfig").string()};
  ScopedEnv nosystem_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv author_name_{"GIT_AUTHOR_NAME", std::nullopt};
  ScopedEnv author_email_{"GIT_AUTHOR_EMAIL", std::nullopt};
  ScopedEnv committer_name_{"GIT_COMMITTER_NAME", std::nullopt};
  ScopedEnv committer_email_{"GIT_COMMITTER_EMAIL", std::nullopt};
  ScopedEnv email_{"EMAIL", std::nullopt};
};

TEST_F(Git, RunGitTrimsOutputAndReportsGitsOwnError) {
  EXPECT_EQ(git(dir_.path(), {"--version"}).rfind("git version ", 0), 0u);
  const auto failed = run_git(dir_.path(), {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().is_spawn());
  EXPECT_EQ(failed.error().message(),
            "git rev-parse --verify no-such-ref failed: fatal: not a git repository "
            "(or any of the parent directories): .git");
}

TEST_F(Git, WithoutGitOnPathEveryRunFailsToStart) {
  ScopedEnv path("PATH", (dir_ / "empty-bin").string());
  const auto out = run_git(dir_.path(), {"status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "git could not be started: No such file or directory");
  EXPECT_FALSE(is_git_work_tree(dir_.path()));
  EXPECT_FALSE(branch_exists(dir_.path(), "main"));
  EXPECT_EQ(init_project_repo(dir_.path(), "x").error().message(),
            "git could not be started: No such file or directory");
}

TEST_F(Git, NoTerminalPromptAndEmptyInput) {
  // A stand-in git shows what it was given.
  write_file(dir_ / "bin" / "git", "#!/bin/sh\necho \"$GIT_TERMINAL_PROMPT\"; cat; printf '%s|' \"$@\"\n", 0755);
  ScopedEnv path("PATH", (dir_ / "bin").string());
  EXPECT_EQ(git(dir_ / "some dir", {"log", "--format=%s %an", ""}),
            "0\n-C|" + (dir_ / "some dir").string() + "|log|--format=%s %an||");
}

TEST_F(Git, InitProjectRepoWithoutEmailCommitsAsVellicor) {
  const auto repo = init_project_repo(dir_.path(), "  a/b:c  ");
  ASSERT_TRUE(repo.has_value()) << repo.error().message();
  EXPECT_EQ(*repo, dir_ / "a-b-c");
  EXPECT_EQ(read_file_or_empty(*repo / "README.md"), "# a/b:c\n");
  EXPECT_EQ(git(*repo, {"rev-list", "--count", "HEAD"}), "1");
  EXPECT_EQ(git(*repo, {"log", "-1", "--format=%an|%s"}), "Vellicor|Initial commit");
  EXPECT_EQ(git(*repo, {"branch", "--show-current"}), "main");
  EXPECT_EQ(git(*repo, {"status", "--porcelain"}), "");
  EXPECT_TRUE(is_git_work_tree(*repo));
  EXPECT_FALSE(is_git_work_tree(dir_.path()));
}

TEST_F(Git, InitProjectRepoWithEmailUsesTheUsersIdentity) {
  configure("[user]\n\tname = Jo Doe\n\temail = jo@example.com\n");
  const auto repo = init_project_repo(dir_.path(), "...");
  ASSERT_TRUE(repo.has_value()) << repo.error().message();
  EXPECT_EQ(*repo, dir_ / "project");
  EXPECT_EQ(read_file_or_empty(*repo / "README.md"), "# ...\n");
  EXPECT_EQ(git(*repo, {"log", "-1", "--format=%an <%ae>"}), "Jo Doe <jo@example.com>");
}

TEST_F(Git, InitProjectRepoWithEmailButNoNameFailsWithGitsMessage) {
  configure("[user]\n\temail = jo@example.com\n\tuseConfigOnly = true\n");
  const auto repo = init_project_repo(dir_.path(), "p");
  ASSERT_FALSE(repo.has_value());
  EXPECT_EQ(repo.error().message().rfind("git commit -m Initial commit failed: ", 0), 0u) << repo.error().message();
  EXPECT_TRUE(fs::exists(dir_ / "p" / "README.md"));  // what was made before stays
}

TEST_F(Git, InitProjectRepoRefusals) {
  write_file(dir_ / "taken" / "file", "x");
  write_file(dir_ / "plainfile", "x");
  fs::create_directories(dir_ / "empty");
  EXPECT_EQ(init_project_repo(dir_ / "missing", "x").error().message(),
            "git init failed: " + (dir_ / "missing").string() + " is not a folder");
  EXPECT_EQ(init_project_repo(dir_.path(), "taken").error().message(),
            "git init failed: " + (dir_ / "taken").string() + " already exists and isn't empty");
  const auto onto_file = init_project_repo(dir_.path(), "plainfile");
  ASSERT_FALSE(onto_file.has_value());
  EXPECT_TRUE(onto_file.error().is_spawn()) << onto_file.error().message();
  const auto into_empty = init_project_repo(dir_.path(), "empty");
  ASSERT_TRUE(into_empty.has_value()) << into_empty.error().message();
  EXPECT_EQ(*into_empty, dir_ / "empty");
}

TEST_F(Git, BranchExists) {
  const fs::path repo = make_repo();
  EXPECT_TRUE(branch_exists(repo, "main"));
  EXPECT_FALSE(branch_exists(repo, "nope"));
  EXPECT_FALSE(branch_exists(repo, "--all"));
  git(repo, {"branch", "feature/x"});
  EXPECT_TRUE(branch_exists(repo, "feature/x"));
  EXPECT_FALSE(branch_exists(dir_ / "nowhere", "main"));
}

TEST_F(Git, AddWorktreeCreatesOrChecksOutTheBranch) {
  const fs::path repo = make_repo();
  git(repo, {"branch", "existing"});
  const fs::path wt_new = dir_ / "worktrees" / "proj" / "new-one";
  const fs::path wt_old = dir_ / "worktrees" / "proj" / "old-one";
  ASSERT_EQ(add_worktree(repo, wt_new, "vellicor/new-one"), wt_new);
  ASSERT_EQ(add_worktree(repo, wt_old, "existing"), wt_old);
  EXPECT_EQ(git(wt_new, {"branch", "--show-current"}), "vellicor/new-one");
  EXPECT_EQ(git(wt_old, {"branch", "--show-current"}), "existing");
  EXPECT_EQ(git(wt_new, {"rev-parse", "HEAD"}), git(repo, {"rev-parse", "HEAD"}));

  // Already there: no git needed, whatever branch was asked for.
  ScopedEnv path("PATH", (dir_ / "empty-bin").string());
  EXPECT_EQ(add_worktree(repo, wt_new, "something-else"), wt_new);
}

// A worktree add whose checkout hangs in a hook is called off: git and the hook end at once, and
// what the add made goes again, a branch that was there before excepted.
TEST_F(Git, CalledOffWorktreeAddEndsGitAndTakesBackWhatItMade) {
  struct Case {
    std::string branch;
    bool branch_existed;
  };
  for (const Case& c : {Case{"vellicor/new-one", false}, Case{"existing", true}}) {
    SCOPED_TRACE(c.branch);
    const fs::path repo = make_repo();
    if (c.branch_existed) git(repo, {"branch", c.branch});
    const std::string marker = testing::new_marker("post-checkout");
    const fs::path entered = dir_ / "entered";
    write_script(dir_ / "hooks" / "post-checkout",
                 ": > '" + entered.string() + "'\nexec /bin/sh -c 'sleep 600; exit 0' '" + marker + "'\n");
    git(repo, {"config", "core.hooksPath", (dir_ / "hooks").string()});
    const fs::path wt = dir_ / "worktrees" / "proj" / "wt";

    os::StopSignal cancel;
    std::optional<std::expected<fs::path, GitError>> added;
    std::thread adding([&] { added = add_worktree(repo, wt, c.branch, &cancel); });
    const bool hook_ran = testing::eventually([&] { return fs::exists(entered); });
    cancel.stop();
    adding.join();
    ASSERT_TRUE(hook_ran);

    ASSERT_FALSE(added->has_value());
    EXPECT_TRUE(added->error().is_cancelled());
    EXPECT_EQ(added->error().message(), "git worktree add was called off");
    EXPECT_TRUE(testing::eventually([&] { return testing::processes_marked(marker).empty(); }));
    EXPECT_TRUE(testing::processes_marked(wt.string()).empty());
    EXPECT_FALSE(fs::exists(wt));
    EXPECT_EQ(branch_exists(repo, c.branch), c.branch_existed);
    EXPECT_EQ(git(repo, {"worktree", "list", "--porcelain"}).find(wt.string()), std::string::npos);

    // The same call again, no longer called off, makes the worktree on the same branch.
    fs::remove(dir_ / "hooks" / "post-checkout");
    ASSERT_EQ(add_worktree(repo, wt, c.branch), wt);
    EXPECT_EQ(git(wt, {"branch", "--show-current"}), c.branch);
    // A worktree that is there already is never taken back, called off or not.
    EXPECT_EQ(add_worktree(repo, wt, c.branch, &cancel), wt);
    EXPECT_TRUE(fs::exists(wt / ".git"));

    fs::remove_all(dir_ / "repo");
    fs::remove_all(dir_ / "worktrees");
    fs::remove(entered);
  }
}

TEST_F(Git, AddWorktreeFailureKeepsGitsText) {
  const fs::path repo = make_repo();
  const fs::path wt = dir_ / "wt";
  ASSERT_TRUE(add_worktree(repo, wt, "b1").has_value());
  // The branch is checked out in `wt` already; git refuses a second worktree for it.
  const auto second = add_worktree(repo, dir_ / "wt2", "b1");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message().rfind("git worktree add " + (dir_ / "wt2").string() + " b1 failed: ", 0), 0u)
      << second.error().message();
}

TEST_F(Git, RemoveWorktreeKeepsADirtyOne) {
  const fs::path repo = make_repo();
  const fs::path wt = dir_ / "wt";
  ASSERT_TRUE(add_worktree(repo, wt, "b1").has_value());
  write_file(wt / "untracked.txt", "x");
  const auto refused = remove_worktree(repo, wt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "git worktree remove failed: it has uncommitted changes, so it was left in place");
  EXPECT_TRUE(fs::exists(wt / "untracked.txt"));

  fs::remove(wt / "untracked.txt");
  ASSERT_TRUE(remove_worktree(repo, wt).has_value());
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_TRUE(branch_exists(repo, "b1"));
}

TEST_F(Git, RemoveWorktreeOfAMissingFolderRunsNothing) {
  ScopedEnv path("PATH", (dir_ / "empty-bin").string());
  EXPECT_TRUE(remove_worktree(dir_ / "repo", dir_ / "gone").has_value());
}

}  // namespace
}  // namespace vellicor::git
