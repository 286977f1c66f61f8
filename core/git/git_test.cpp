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

// Every git run in the repository that reaches the step `hold` names holds there, in a hook whose
// shell carries `marker`, after leaving the file `entered`. Steps: "<phase> <ref>" of a ref update
// ("prepared refs/heads/b", "committed HEAD", "prepared" of a ref deletion as "deleting <ref>"),
// "post-checkout", and "after git": post-checkout leaves a process that keeps git's output open, so
// git has ended while its run still reads.
class HeldGit : public Git {
 protected:
  void hold_repo(const fs::path& repo) {
    const std::string hold = "/bin/sh -c 'sleep 600; exit 0' '" + marker_ + "'";
    const std::string enter = ": > '" + entered_.string() + "'";
    write_script(dir_ / "hooks" / "reference-transaction",
                 "hold=$(cat '" + hold_file_.string() +
                     "' 2>/dev/null)\n"
                     "while read -r old new ref; do\n"
                     "  step=\"$1 $ref\"\n"
                     "  [ \"$1\" = prepared ] && [ \"$new\" = 0000000000000000000000000000000000000000 ] && "
                     "step=\"deleting $ref\"\n"
                     "  if [ \"$hold\" = \"$step\" ]; then " +
                     enter + "; exec " + hold +
                     "; fi\n"
                     "done\n");
    write_script(dir_ / "hooks" / "post-checkout", "hold=$(cat '" + hold_file_.string() +
                                                       "' 2>/dev/null)\n"
                                                       "[ \"$hold\" = post-checkout ] && { " +
                                                       enter + "; exec " + hold +
                                                       "; }\n"
                                                       "[ \"$hold\" = 'after git' ] && { " +
                                                       hold + " & " + enter +
                                                       "; }\n"
                                                       "exit 0\n");
    git(repo, {"config", "core.hooksPath", (dir_ / "hooks").string()});
  }
  void hold_at(const std::string& step) {
    fs::remove(entered_);
    write_file(hold_file_, step);
  }

  // A worktree of the user's on a detached HEAD with a commit of its own, whose folder is away
  // (an unmounted drive): its registration is all that keeps that commit.
  std::string away_worktree(const fs::path& repo) {
    git(repo, {"worktree", "add", "--detach", away_.string(), "HEAD"});
    git(away_, {"-c", "user.name=U", "-c", "user.email=u@example.com", "commit", "--allow-empty", "-m", "mine"});
    const std::string commit = git(away_, {"rev-parse", "HEAD"});
    fs::rename(away_.parent_path(), dir_ / "unmounted");
    return commit;
  }
  std::string worktree_list(const fs::path& repo) { return git(repo, {"worktree", "list", "--porcelain"}); }

  std::string marker_ = testing::new_marker("git-hook");
  fs::path entered_ = dir_ / "entered";
  fs::path hold_file_ = dir_ / "hold";
  fs::path away_ = dir_ / "drive" / "mine";
};

// A call-off at any step of a worktree add takes back what the add made and nothing else: the
// user's worktree whose folder is away keeps its registration and its commit, an empty folder that
// was there stays, a branch that was there stays, and the same add works again afterwards.
TEST_F(HeldGit, CalledOffAddTakesBackOnlyWhatItMade) {
  struct Case {
    std::string moment;  // a step of `HeldGit`, "before" (called off before it begins) or "at once"
    bool branch_existed;
    bool empty_folder_there;
  };
  const std::string b = "vellicor/new-one";
  const Case cases[] = {
      {"before", false, true},
      {"at once", false, false},
      {"prepared refs/heads/" + b, false, false},
      {"committed refs/heads/" + b, false, true},
      {"prepared ORIG_HEAD", false, false},
      {"prepared HEAD", true, true},
      {"committed HEAD", false, false},
      {"post-checkout", false, true},
      {"post-checkout", true, false},
      {"after git", false, true},
      {"after git", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment + (c.branch_existed ? ", branch there" : "") +
                 (c.empty_folder_there ? ", empty folder there" : ""));
    const fs::path repo = make_repo();
    if (c.branch_existed) git(repo, {"branch", b});
    const std::string branch_commit = c.branch_existed ? git(repo, {"rev-parse", b}) : "";
    const std::string away_commit = away_worktree(repo);
    hold_repo(repo);
    const fs::path wt = dir_ / "worktrees" / "proj" / "new-one-abcdef";
    if (c.empty_folder_there) fs::create_directories(wt);

    ::testing::internal::CaptureStderr();
    os::StopSignal cancel;
    std::optional<std::expected<fs::path, GitError>> added;
    const bool held = c.moment != "before" && c.moment != "at once";
    if (held) hold_at(c.moment);
    if (c.moment == "before") cancel.stop();
    std::thread adding([&] { added = add_worktree(repo, wt, b, &cancel); });
    bool reached = true;
    if (held) reached = testing::eventually([&] { return fs::exists(entered_); }, std::chrono::seconds(60));
    if (c.moment == "after git") {
      // git itself has ended; only the process that holds its output open is left.
      reached = reached && testing::eventually([&] { return testing::processes_marked(wt.string()).empty(); },
                                               std::chrono::seconds(60));
    }
    hold_at("");  // the take-back's own git runs are not held
    cancel.stop();
    adding.join();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reached) << "git did not reach the step";

    ASSERT_FALSE(added->has_value());
    EXPECT_EQ(added->error().message(), "git worktree add was called off");
    EXPECT_TRUE(testing::eventually([&] { return testing::processes_marked(marker_).empty(); }));
    EXPECT_EQ(log, "") << "nothing was left";

    // The user's worktree is registered still, with its commit.
    const std::string listed = worktree_list(repo);
    EXPECT_NE(listed.find("worktree " + away_.string() + "\nHEAD " + away_commit + "\ndetached"), std::string::npos)
        << listed;
    EXPECT_EQ(git(repo, {"cat-file", "-t", away_commit}), "commit");
    // Nothing of the add is left, and what was there before is.
    EXPECT_EQ(listed.find(wt.string()), std::string::npos) << listed;
    std::vector<std::string> admin;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(repo / ".git" / "worktrees", ec)) admin.push_back(e.path().filename());
    EXPECT_EQ(admin, std::vector<std::string>{"mine"});
    EXPECT_EQ(fs::exists(wt), c.empty_folder_there);
    EXPECT_TRUE(!c.empty_folder_there || fs::is_empty(wt, ec)) << "what the add put in the folder that was there";
    EXPECT_EQ(branch_exists(repo, b), c.branch_existed);
    EXPECT_EQ(c.branch_existed ? git(repo, {"rev-parse", b}) : "", branch_commit);

    // The same add, no longer called off, works.
    const auto again = add_worktree(repo, wt, b);
    EXPECT_TRUE(again.has_value()) << again.error().message();
    if (again) {
      EXPECT_EQ(git(wt, {"branch", "--show-current"}), b);
    }

    fs::remove_all(repo);
    fs::remove_all(dir_ / "worktrees");
    fs::remove_all(dir_ / "unmounted");
  }
}

// The take-back's own git runs are bounded: with the branch's deletion held in a hook, a called-off
// add answers once its take-back's time is up, leaves the branch and says so.
TEST_F(HeldGit, TakeBackThatCannotFinishInTimeLeavesTheBranchAndSaysSo) {
  const fs::path repo = make_repo();
  const std::string b = "vellicor/new-one";
  hold_repo(repo);
  const fs::path wt = dir_ / "worktrees" / "proj" / "new-one-abcdef";
  hold_at("post-checkout");

  ::testing::internal::CaptureStderr();
  os::StopSignal cancel;
  std::optional<std::expected<fs::path, GitError>> added;
  std::thread adding([&] { added = add_worktree(repo, wt, b, &cancel, std::chrono::milliseconds(500)); });
  const bool reached = testing::eventually([&] { return fs::exists(entered_); }, std::chrono::seconds(60));
  hold_at("deleting refs/heads/" + b);
  cancel.stop();
  adding.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reached);

  ASSERT_FALSE(added->has_value());
  EXPECT_TRUE(added->error().is_cancelled());
  EXPECT_TRUE(testing::eventually([&] { return testing::processes_marked(marker_).empty(); }))
      << "the held hooks were ended";
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_EQ(worktree_list(repo).find(wt.string()), std::string::npos);
  EXPECT_TRUE(branch_exists(repo, b)) << "left";
  EXPECT_EQ(log, "vellicor: a called-off worktree add at " + wt.string() + " in " + repo.string() +
                     " left the branch " + b + " as it is: git branch -D " + b +
                     " did not end in time, so it was ended\n");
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
