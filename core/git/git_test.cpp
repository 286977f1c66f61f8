#include "core/git/git.h"

#include <gtest/gtest.h>

#include <functional>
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

  struct CalledOff {
    bool reached = false;  // git got as far as post-checkout
    std::optional<std::expected<fs::path, GitError>> added;
    std::string log;  // standard error meanwhile
  };
  // An add of `wt` on `b` held at post-checkout, where `meantime` runs; then called off, with
  // `take_back_limit`.
  CalledOff call_off_held_add(const fs::path& repo, const fs::path& wt, const std::string& b,
                              std::chrono::milliseconds take_back_limit, const std::function<void()>& meantime) {
    hold_at("post-checkout");
    ::testing::internal::CaptureStderr();
    CalledOff out;
    os::StopSignal cancel;
    std::thread adding([&] { out.added = add_worktree(repo, wt, b, &cancel, take_back_limit); });
    out.reached = testing::eventually([&] { return fs::exists(entered_); }, std::chrono::seconds(60));
    if (out.reached) meantime();
    cancel.stop();
    adding.join();
    out.log = ::testing::internal::GetCapturedStderr();
    return out;
  }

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

// The lock files under the repository's common git folder.
std::vector<std::string> lock_files(const fs::path& git_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(git_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".lock") out.push_back(it->path().lexically_relative(git_dir).string());
  }
  return out;
}

// The take-back's own git runs are bounded: with the branch's deletion held in a hook, a called-off
// add answers once its take-back's time is up, leaves the branch and says so. Git, ended at the
// limit, removes its locks first: the repository works on as before.
TEST_F(HeldGit, TakeBackThatCannotFinishInTimeLeavesTheBranchAndSaysSo) {
  const fs::path repo = make_repo();
  const std::string b = "vellicor/new-one";
  const std::string start = git(repo, {"rev-parse", "HEAD"});
  hold_repo(repo);
  const fs::path wt = dir_ / "worktrees" / "proj" / "new-one-abcdef";
  const CalledOff off =
      call_off_held_add(repo, wt, b, std::chrono::milliseconds(500), [&] { hold_at("deleting refs/heads/" + b); });
  const std::string& log = off.log;
  ASSERT_TRUE(off.reached);
  ASSERT_FALSE(off.added->has_value());
  EXPECT_TRUE(off.added->error().is_cancelled());
  EXPECT_TRUE(testing::eventually([&] { return testing::processes_marked(marker_).empty(); }))
      << "the held hooks were ended";
  EXPECT_FALSE(fs::exists(wt));
  EXPECT_EQ(worktree_list(repo).find(wt.string()), std::string::npos);
  EXPECT_TRUE(branch_exists(repo, b)) << "left";
  EXPECT_EQ(log, "vellicor: a called-off worktree add at " + wt.string() + " in " + repo.string() +
                     " left the branch " + b + " as it is: git update-ref -d refs/heads/" + b + " " + start +
                     " did not end in time, so it was ended\n");

  // No lock of ours is left: the repository's own upkeep and the branch's deletion work.
  EXPECT_EQ(lock_files(repo / ".git"), std::vector<std::string>{});
  hold_at("");
  EXPECT_TRUE(run_git(repo, {"pack-refs", "--all"}).has_value());
  const auto deleted = run_git(repo, {"branch", "-D", b});
  EXPECT_TRUE(deleted.has_value()) << deleted.error().message();
}

// What the user made while the add ran is theirs: a take-back leaves a branch that was moved
// since the add made it, and a worktree whose folder holds anything the checkout did not put there
// (with its registration and its branch); what is left is said.
TEST_F(HeldGit, TakeBackLeavesWhatWasMadeInTheMeantime) {
  enum class Meantime { nothing, branch_moved, file_added, folder_added };
  struct Case {
    Meantime meantime;
    bool folder_there;  // an empty folder was there before the add
    std::string name;
  };
  const Case cases[] = {
      {Meantime::nothing, false, "nothing"},
      {Meantime::branch_moved, false, "the branch moved to another commit"},
      {Meantime::file_added, false, "a new file in the worktree"},
      {Meantime::folder_added, true, "a new folder in a folder that was there empty"},
  };
  const std::string b = "vellicor/new-one";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = make_repo();
    // A folder of the checkout, so that a checkout's folders are told from new ones.
    write_file(repo / "src" / "main.py", "print()\n");
    git(repo, {"add", "src"});
    git(repo, {"commit", "-m", "src"});
    hold_repo(repo);
    const fs::path wt = dir_ / "worktrees" / "proj" / "new-one-abcdef";
    if (c.folder_there) fs::create_directories(wt);
    std::string moved_to;
    const CalledOff off = call_off_held_add(repo, wt, b, kTakeBackLimit, [&] {
      hold_at("");
      switch (c.meantime) {
        case Meantime::nothing: break;
        case Meantime::branch_moved:
          moved_to = git(repo, {"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "the user's"});
          git(repo, {"update-ref", "refs/heads/" + b, moved_to});
          break;
        case Meantime::file_added: write_file(wt / "notes.txt", "mine\n"); break;
        case Meantime::folder_added: write_file(wt / "src" / "new" / "plan.md", "mine\n"); break;
      }
    });
    const std::string& log = off.log;
    ASSERT_TRUE(off.reached);
    ASSERT_FALSE(off.added->has_value());
    EXPECT_TRUE(off.added->error().is_cancelled());

    const std::string prefix = "vellicor: a called-off worktree add at " + wt.string() + " in " + repo.string();
    const bool whole = c.meantime == Meantime::file_added || c.meantime == Meantime::folder_added;
    switch (c.meantime) {
      case Meantime::nothing: EXPECT_EQ(log, ""); break;
      case Meantime::branch_moved:
        EXPECT_TRUE(log.starts_with(prefix + " left the branch " + b + " as it is: git update-ref -d refs/heads/" + b))
            << log;
        break;
      case Meantime::file_added:
        EXPECT_EQ(log, prefix + " left the worktree as it is: it holds notes.txt, which the add did not make\n");
        break;
      case Meantime::folder_added:
        EXPECT_EQ(log, prefix + " left the worktree as it is: it holds src/new, which the add did not make\n");
        break;
    }
    EXPECT_EQ(fs::exists(wt / "src" / "main.py"), whole);
    EXPECT_EQ(fs::exists(wt), whole || c.folder_there);
    EXPECT_EQ(worktree_list(repo).find(wt.string()) != std::string::npos, whole) << "registered while it is left";
    if (c.meantime == Meantime::file_added) {
      EXPECT_EQ(read_file_or_empty(wt / "notes.txt"), "mine\n");
    }
    if (c.meantime == Meantime::folder_added) {
      EXPECT_EQ(read_file_or_empty(wt / "src" / "new" / "plan.md"), "mine\n");
    }
    EXPECT_EQ(branch_exists(repo, b), c.meantime != Meantime::nothing);
    if (!moved_to.empty()) {
      EXPECT_EQ(git(repo, {"rev-parse", b}), moved_to);
    }
    EXPECT_EQ(lock_files(repo / ".git"), std::vector<std::string>{});

    fs::remove_all(repo);
    fs::remove_all(dir_ / "worktrees");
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

// Settings that hide a change from `git status` do not hide it from the removal's checks.
TEST_F(Git, RemoveWorktreeSeesChangesTheUsersSettingsHide) {
  struct Case {
    std::string settings;   // of the global file, from before the worktree is added
    bool assume_unchanged;  // README.md is marked so in the worktree's index
    bool new_file;          // the change: a new file, else README.md changed
    std::string reason;
  };
  const std::string passed_over =
      "git is told to pass over some of its files (assume-unchanged or skip-worktree), so their changes cannot be "
      "seen";
  const Case cases[] = {
      {"[status]\n\tshowUntrackedFiles = no\n", false, true, "it has uncommitted changes"},
      {"[core]\n\tignoreStat = true\n", false, false, passed_over},
      {"", true, false, passed_over},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + (c.assume_unchanged ? "assume-unchanged" : ""));
    const fs::path repo = make_repo();
    configure("[user]\n\tname = Tester\n\temail = tester@example.com\n" + c.settings);
    const fs::path wt = dir_ / "wt";
    ASSERT_TRUE(add_worktree(repo, wt, "b1").has_value());
    if (c.assume_unchanged) git(wt, {"update-index", "--assume-unchanged", "README.md"});
    const fs::path changed = wt / (c.new_file ? "new.txt" : "README.md");
    write_file(changed, "# changed\n");
    const auto refused = remove_worktree(repo, wt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "git worktree remove failed: " + c.reason + ", so it was left in place");
    EXPECT_EQ(read_file_or_empty(changed), "# changed\n");
    fs::remove_all(wt);
    fs::remove_all(repo);
  }
}

// Every tracked file is judged by its bytes, whatever its name or the worktree's: one that a checkout
// writes again as it is (here through line-ending conversion, so its bytes are not the blob's) lets
// the worktree go; one that a checkout would not write keeps it, and the note names it.
TEST_F(Git, RemoveWorktreeJudgesTrackedFilesOfAnyNameByTheirBytes) {
  const std::string names[] = {" leading space.txt", "tab\there.txt", "line\nbreak.txt", "not utf-8 \xff\xfe.txt",
                               "\"quoted\".txt",     "\"quoted",      "back\\slash.txt", "deep/dir/plain.txt"};
  std::vector<std::optional<std::string>> changes = {std::nullopt};
  changes.insert(changes.end(), std::begin(names), std::end(names));
  for (const std::optional<std::string>& changed : changes) {
    SCOPED_TRACE(changed.value_or("nothing changed"));
    const fs::path repo = make_repo();
    for (const std::string& name : names) {
      write_file(repo / name, "a\nb\n");
      git(repo, {"add", "--", name});
    }
    git(repo, {"commit", "-m", "files"});
    git(repo, {"config", "core.autocrlf", "true"});
    const fs::path wt = dir_ / "the agent's work tree";
    ASSERT_TRUE(add_worktree(repo, wt, "b1").has_value());
    for (const std::string& name : names) ASSERT_EQ(read_file_or_empty(wt / name), "a\r\nb\r\n") << name;
    // The index holds no stat, so git reads every file through the conversion.
    git(wt, {"read-tree", "HEAD"});
    if (changed) write_file(wt / *changed, "a\r\nb\n");
    const auto removed = remove_worktree(repo, wt);
    if (changed) {
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error().message(),
                "git worktree remove failed: it has uncommitted changes that git status does not show (" + *changed +
                    " is not what git would check out for it), so it was left in place");
    } else {
      EXPECT_TRUE(removed.has_value()) << removed.error().message();
    }
    EXPECT_EQ(fs::exists(wt), changed.has_value());
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".checkout-"), std::string::npos)
          << "the scratch checkout is gone";
    }
    fs::remove_all(wt);
    fs::remove_all(repo);
  }
}

// A check that git cannot answer keeps the worktree, and says which and why.
TEST_F(Git, RemoveWorktreeKeepsOneWhoseCheckCannotBeAnswered) {
  struct Case {
    std::string failing;  // an argument of the git run that fails
    std::string reason;   // how the reason begins
  };
  const Case cases[] = {
      {"status", "whether it has uncommitted changes could not be told (git "},
      {"ls-files", "whether it has uncommitted changes could not be told (git "},
      {"hash-object", "whether it has uncommitted changes could not be told (git "},
      {"--git-path", "whether an operation is in progress in it could not be told (git "},
      {"--batch-check=%(objectname)", "whether an operation is in progress in it could not be told (git "},
      {"for-each-ref", "whether it holds commits of its own could not be told (git "},
      {"--walk-reflogs", "whether it holds commits of its own could not be told (git "},
      {"--branches", "whether it holds commits of its own could not be told (git "},
  };
  const fs::path repo = make_repo();
  const fs::path wt = dir_ / "wt";
  ASSERT_TRUE(add_worktree(repo, wt, "b1").has_value());
  const std::string real_git = git(dir_.path(), {"--exec-path"}) + "/git";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // git, but the run with that argument fails.
    write_file(dir_ / "bin" / "git",
               "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = '" + c.failing +
                   "' ] && { echo 'fatal: simulated' >&2; exit 128; }; done\nexec '" + real_git + "' \"$@\"\n",
               0755);
    ScopedEnv path("PATH", (dir_ / "bin").string());
    const auto refused = remove_worktree(repo, wt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message().starts_with("git worktree remove failed: " + c.reason))
        << refused.error().message();
    EXPECT_TRUE(refused.error().message().ends_with("failed: fatal: simulated), so it was left in place"))
        << refused.error().message();
    EXPECT_TRUE(fs::exists(wt / "README.md"));
  }
  ASSERT_TRUE(remove_worktree(repo, wt).has_value());
  EXPECT_FALSE(fs::exists(wt));
}

TEST_F(Git, RemoveWorktreeOfAMissingFolderRunsNothing) {
  ScopedEnv path("PATH", (dir_ / "empty-bin").string());
  EXPECT_TRUE(remove_worktree(dir_ / "repo", dir_ / "gone").has_value());
}

}  // namespace
}  // namespace vellicor::git
