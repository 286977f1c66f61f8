// Deleting a session (alone or with its project) with its worktree: the worktree goes unless it
// alone holds something of the user's, which a removal would lose for good; then it stays and the
// deletion's note says why. The session's branch and its commits stay either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "core/base/files.h"
#include "core/base/lines.h"
#include "core/git/git.h"
#include "core/testing/git_kinds.h"
#include "core/testing/ordinary_user.h"
#include "core/testing/rows.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::SessionRecord;

namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::SupervisorTest;
using testing::write_file;

// Runs git in `dir` as the agent would, with an identity of its own.
std::expected<std::string, git::GitError> run_git_as_agent(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "user.name=Agent", "-c", "user.email=agent@example.com"});
  return git::run_git(dir, args);
}

// Git with a configuration of the test's own: no system file, a global file in the scratch folder.
// The helpers are public for the rows of the tables below, each a test of its own.
class WorktreeRemovalTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    write_file(global_config_, "");
  }

 public:
  // Runs git in `dir` as the agent would; a failure fails the test.
  std::string git(const fs::path& dir, std::vector<std::string> args) {
    auto out = run_git_as_agent(dir, std::move(args));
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

// A table's row, a test of its own.
template <typename Row>
class WorktreeRemovalRow : public WorktreeRemovalTest, public ::testing::WithParamInterface<Row> {
 public:
  static std::string name(const ::testing::TestParamInfo<Row>& info) { return testing::row_name(info.param.name); }
};

// The user's settings that hide changes from git's own look at a worktree.
enum class Settings { none, in_repository, global };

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

struct Holding {
  State state;
  Deletion deletion;
  std::optional<std::string> kept_because;
  std::string name;
  Settings settings = Settings::none;
};

// Every row, and again under the settings that hide changes (in the repository and in the global
// file) those marked so.
std::vector<Holding> holdings() {
  struct Case {
    State state;
    Deletion deletion;
    std::optional<std::string> kept_because;
    std::string name;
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
  std::vector<Holding> out;
  for (const Settings settings : {Settings::none, Settings::in_repository, Settings::global}) {
    for (const Case& c : cases) {
      if (settings != Settings::none && !c.with_settings) continue;
      out.push_back({c.state, c.deletion, c.kept_because,
                     c.name + (settings == Settings::none            ? ""
                               : settings == Settings::in_repository ? ", settings in the repository"
                                                                     : ", settings in the global file"),
                     settings});
    }
  }
  return out;
}

using WorktreeRemovalHolding = WorktreeRemovalRow<Holding>;

TEST_P(WorktreeRemovalHolding, AWorktreeThatAloneHoldsSomethingIsKeptAndTheNoteSaysWhy) {
  const Holding& c = GetParam();
  const Settings settings = c.settings;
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

INSTANTIATE_TEST_SUITE_P(Rows, WorktreeRemovalHolding, ::testing::ValuesIn(holdings()), WorktreeRemovalHolding::name);

// Settings of the user's that git's own look at a folder obeys, each with a change that look does not
// see: the removal judges the folder that goes, byte by byte where git compares through a conversion,
// and keeps it. Where the worktree holds nothing of its own, it goes whatever the settings.
struct Hidden {
  std::string name;
  // Before the worktree is made: settings, attributes, files the agent commits.
  std::function<void(WorktreeRemovalTest& t, const fs::path& repo)> before;
  // In the made worktree, after the agent's commits: the settings and what the agent leaves.
  std::function<void(WorktreeRemovalTest& t, const fs::path& repo, const fs::path& wt)> after;
  std::optional<std::string> kept_because;
  // Another note that says the same: git's own look sees the change, or the bytes do.
  std::optional<std::string> or_because = std::nullopt;
};

const std::string kUncommitted = "it has uncommitted changes";
const std::string kUnlikeCheckout = "it has uncommitted changes that git status does not show (";

fs::path attributes(const WorktreeRemovalTest& t) { return t.config_dir_ / "attributes"; }
void global(const WorktreeRemovalTest& t, const std::string& text) { write_file(t.global_config_, text); }

// The file's stat, as git's index keeps it, is old and settled: git trusts it from now on.
fs::file_time_type stale_stat(WorktreeRemovalTest& t, const fs::path& wt, const fs::path& file) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file, old);
  t.git(wt, {"status", "--porcelain"});
  return old;
}

// Rewrites a file in place with other bytes of the same size and puts its modification time back,
// as `cp -p`, `rsync -t` or unzip do.
void rewrite_in_place(WorktreeRemovalTest& t, const fs::path& wt, const fs::path& file) {
  const auto old = stale_stat(t, wt, file);
  std::string text = read_file_or_empty(file);
  std::reverse(text.begin(), text.end() - 1);
  std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary) << text;
  fs::last_write_time(file, old);
}

void commit_in(WorktreeRemovalTest& t, const fs::path& repo, const std::string& name, const std::string& bytes) {
  write_file(repo / name, bytes);
  t.git(repo, {"add", name});
  t.git(repo, {"commit", "-m", "add " + name});
}

const std::vector<Hidden> kHidden = {
    {"core.ignorecase: a new FILE.TXT beside the tracked file.txt",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       commit_in(t, repo, "file.txt", "lower\n");
       t.git(repo, {"config", "core.ignorecase", "true"});
     },
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt) {
       write_file(wt / "FILE.TXT", "the agent's notes\n");
     },
     kUncommitted},
    {"core.trustctime=false: rewritten in place, modification time put back",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       t.git(repo, {"config", "core.trustctime", "false"});
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) { rewrite_in_place(t, wt, wt / "one.txt"); },
     kUncommitted, kUnlikeCheckout + "one.txt is not what git would check out for it)"},
    {"core.checkStat=minimal: rewritten in place, modification time put back",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       t.git(repo, {"config", "core.checkStat", "minimal"});
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) { rewrite_in_place(t, wt, wt / "one.txt"); },
     kUncommitted, kUnlikeCheckout + "one.txt is not what git would check out for it)"},
    {"core.worktree in the worktree's own config names a copy of its checkout",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       t.git(repo, {"config", "extensions.worktreeConfig", "true"});
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) {
       const fs::path copy = t.config_dir_ / "copy";
       fs::create_directories(copy);
       for (const auto& entry : fs::directory_iterator(wt)) {
         if (entry.path().filename() != ".git") fs::copy(entry.path(), copy / entry.path().filename());
       }
       t.git(wt, {"config", "--worktree", "core.worktree", copy.string()});
       global(t, "[status]\n\tshowUntrackedFiles = no\n[core]\n\texcludesFile = " +
                     (t.config_dir_ / "excludes").string() + "\n");
       write_file(t.config_dir_ / "excludes", "plan.md\n");
       write_file(wt / "new_feature.py", "the agent's work\n");
       write_file(wt / "plan.md", "the agent's plan\n");
     },
     kUncommitted},
    {"core.bare=true in the worktree's own config",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       t.git(repo, {"config", "extensions.worktreeConfig", "true"});
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"config", "--worktree", "core.bare", "true"});
       write_file(wt / "new_feature.py", "the agent's work\n");
     },
     kUncommitted},
    {"core.filemode=false: a script made executable",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       t.git(repo, {"config", "core.filemode", "false"});
     },
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt) {
       fs::permissions(wt / "one.txt", fs::perms::owner_exec, fs::perm_options::add);
     },
     kUncommitted},
    {"a clean filter of the user's that folds case hides a same-size change",
     [](WorktreeRemovalTest& t, const fs::path&) {
       global(t,
              "[filter \"fold\"]\n\tclean = tr a-z A-Z\n[core]\n\tattributesFile = " + attributes(t).string() + "\n");
       write_file(attributes(t), "*.txt filter=fold\n");
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) {
       // As committed through the filter, then changed by the agent.
       write_file(wt / "one.txt", "ONE.TXT\n");
       t.git(wt, {"status", "--porcelain"});
       write_file(wt / "one.txt", "One.txt\n");
     },
     kUnlikeCheckout + "one.txt is not what git would check out for it)"},
    {"ident: the text inside $Id$ changed",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       write_file(attributes(t), "*.c ident\n");
       global(t, "[core]\n\tattributesFile = " + attributes(t).string() + "\n");
       commit_in(t, repo, "main.c", "/* $Id$ */\n");
     },
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt) {
       std::string text = read_file_or_empty(wt / "main.c");
       text.replace(text.find("$Id: ") + 5, 7, "patched");
       write_file(wt / "main.c", text);
     },
     kUnlikeCheckout + "main.c is not what git would check out for it)"},
    {"core.autocrlf=true, the index read again: one line ending changed",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       commit_in(t, repo, "lines.txt", "a\nb\n");
       t.git(repo, {"config", "core.autocrlf", "true"});
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) {
       ASSERT_EQ(read_file_or_empty(wt / "lines.txt"), "a\r\nb\r\n");
       t.git(wt, {"read-tree", "HEAD"});
       write_file(wt / "lines.txt", "a\r\nb\n");
     },
     kUnlikeCheckout + "lines.txt is not what git would check out for it)"},
    {"working-tree-encoding: a UTF-16 file written in the other byte order",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       commit_in(t, repo, ".gitattributes", "*.u16 working-tree-encoding=UTF-16\n");
       commit_in(t, repo, "text.u16", std::string("\xff\xfeh\0i\0\n\0", 8));
     },
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt) {
       write_file(wt / "text.u16", std::string("\xfe\xff\0h\0i\0\n", 8));
     },
     kUnlikeCheckout + "text.u16 is not what git would check out for it)"},
    // Nothing of the agent's: the worktree goes.
    {"core.autocrlf=true, the index read again, nothing changed",
     [](WorktreeRemovalTest& t, const fs::path& repo) {
       t.git(repo, {"config", "core.autocrlf", "true"});
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) {
       write_file(wt / "one.txt", "one.txt\r\n");
       t.git(wt, {"status", "--porcelain"});
       t.git(wt, {"read-tree", "HEAD"});
     },
     std::nullopt},
    {"a filter that stores files in another form, nothing changed",
     [](WorktreeRemovalTest& t, const fs::path&) {
       global(t, "[filter \"b64\"]\n\tclean = base64\n\tsmudge = base64 -d\n[core]\n\tattributesFile = " +
                     attributes(t).string() + "\n");
       write_file(attributes(t), "*.bin filter=b64\n");
     },
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt) {
       write_file(wt / "data.bin", "raw bytes\n");
       t.git(wt, {"add", "data.bin"});
       t.git(wt, {"commit", "-m", "add data.bin"});
       fs::remove(wt / "data.bin");
       t.git(wt, {"checkout", "--", "data.bin"});
       t.git(wt, {"read-tree", "HEAD"});
     },
     std::nullopt},
};

using WorktreeRemovalHidden = WorktreeRemovalRow<Hidden>;

TEST_P(WorktreeRemovalHidden, NoSettingOfTheUsersHidesTheAgentsWorkFromTheRemoval) {
  const Hidden& c = GetParam();
  start_with_project();
  const SessionRecord session = new_session("Fix the bug", true);
  const fs::path repo = project_.repo_path;
  c.before(*this, repo);
  const fs::path wt = supervisor_->prepare_worktree(session.spec, project_).value();
  commit_file(wt, "one.txt");
  c.after(*this, repo, wt);
  const std::string branch_tip = git(repo, {"rev-parse", session.spec.branch});

  auto deleted = run(supervisor_->delete_session(session.spec.id, true));
  ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "");
  const auto note = [&](const std::string& reason) {
    return "The worktree at " + wt.string() + " was kept: git worktree remove failed: " + reason +
           ", so it was left in place";
  };
  if (c.or_because && **deleted == note(*c.or_because)) {
    // Said the other way.
  } else if (c.kept_because) {
    EXPECT_EQ(**deleted, note(*c.kept_because));
  } else {
    EXPECT_EQ(**deleted, std::nullopt);
  }
  EXPECT_EQ(fs::exists(wt), c.kept_because.has_value());
  EXPECT_EQ(git(repo, {"rev-parse", session.spec.branch}), branch_tip) << "the branch stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Rows, WorktreeRemovalHidden, ::testing::ValuesIn(kHidden), WorktreeRemovalHidden::name);

// An earlier version's removal check wrote a scratch checkout beside the worktree, and left it there
// when the program was ended during the check: the next start clears it, and only it.
TEST_F(WorktreeRemovalTest, TheNextStartClearsTheScratchCheckoutsAnEndedCheckLeft) {
  const fs::path project = data_ / "worktrees" / "app";
  const fs::path left = project / ".fix-the-bug-3f2b0c.checkout-Ab12Z9";
  write_file(left / "one.txt", "a copy\n");
  fs::create_directories(left / "deep" / "dir");
  const std::vector<fs::path> others = {
      project / "fix-the-bug-3f2b0c" / "notes.txt",          // a worktree
      project / "notes.checkout-Ab12Z9" / "notes.txt",       // no dot first
      project / ".fix-the-bug-3f2b0c.checkout-Ab12Z" / "x",  // not mkdtemp's six
      project / ".fix-the-bug-3f2b0c.checkout-Ab1-Z9" / "x", project / ".fix-the-bug-3f2b0c.checkout-Ab12Z9-x" / "x",
  };
  for (const fs::path& other : others) write_file(other, "the user's\n");
  write_file(project / ".a.checkout-Xy12Z9", "a file, not a scratch folder\n");
  fs::create_directory_symlink(project / "fix-the-bug-3f2b0c", project / ".b.checkout-Xy12Z9");

  start();
  EXPECT_FALSE(fs::exists(left));
  for (const fs::path& other : others) EXPECT_EQ(read_file_or_empty(other), "the user's\n") << other;
  EXPECT_TRUE(fs::exists(project / ".a.checkout-Xy12Z9"));
  EXPECT_TRUE(fs::is_symlink(project / ".b.checkout-Xy12Z9"));
}

using testing::RefFormat;

// Whether git lists `wt` among the worktrees of `repo`.
bool listed_as_worktree(const fs::path& repo, const fs::path& wt) {
  const auto listed = git::run_git(repo, {"worktree", "list", "--porcelain"});
  if (!listed) return false;
  for (const std::string& line : text_lines(*listed)) {
    if (line == "worktree " + wt.string()) return true;
  }
  return false;
}

// What the worktree alone holds, judged through git's own commands in either format: its own refs,
// HEAD's reflog and an operation's state (which a reftable repository keeps in no file of the git
// folder); folders it cannot read (as an ordinary user: root reads them all); files in the folder of
// a submodule that is not checked out, which git never looks into; a sparse checkout, whose files
// left out are not in the folder. A removal git stops part-way says what is left.
enum class Outcome { removed, kept, partly_removed };
// A git command in the worktree and its output.
using GitLook = std::pair<std::vector<std::string>, std::string>;
struct OnlyItHolds {
  std::string name;
  // In the worktree, after the agent's two commits on its branch; gives what must still be there
  // when the worktree is kept.
  std::function<std::optional<GitLook>(WorktreeRemovalTest& t, const fs::path& repo, const fs::path& wt,
                                       const std::string& branch)>
      make;
  Outcome outcome;
  std::string reason = "";  // kept: the reason; partly removed: how the note ends
};

// What a kept worktree with an unreadable folder shows once the folder is readable again.
std::optional<GitLook> still_a_work_tree() {
  return GitLook{std::vector<std::string>{"rev-parse", "--is-inside-work-tree"}, "true"};
}

// A submodule at vendor/lib, committed on the branch; like `git worktree add`, nothing checks it out,
// and its folder is there and empty.
void add_submodule(WorktreeRemovalTest& t, const fs::path& wt) {
  const std::string commit = t.git(wt, {"rev-parse", "HEAD"});
  t.git(wt, {"update-index", "--add", "--cacheinfo", "160000," + commit + ",vendor/lib"});
  write_file(wt / ".gitmodules",
             "[submodule \"vendor/lib\"]\n\tpath = vendor/lib\n\turl = https://example.invalid/lib.git\n");
  t.git(wt, {"add", ".gitmodules"});
  t.git(wt, {"commit", "-m", "add a submodule"});
  fs::create_directories(wt / "vendor" / "lib");
}

const std::vector<OnlyItHolds> kOnlyItHolds = {
    {"files in the folder of a submodule that is not checked out",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       add_submodule(t, wt);
       write_file(wt / "vendor" / "lib" / "NOTES.md", "the agent's notes\n");
       write_file(wt / "vendor" / "lib" / "src" / "lib.c", "int lib;\n");
       EXPECT_EQ(t.git(wt, {"status", "--porcelain", "--untracked-files=all", "--ignore-submodules=none"}), "")
           << "git does not look into the folder";
       const std::vector<std::string> hashed = {"hash-object", "vendor/lib/NOTES.md"};
       return std::make_optional(std::make_pair(hashed, t.git(wt, hashed)));
     },
     Outcome::kept,
     "its folder vendor/lib, where a submodule is not checked out, holds files that git does not look at"},
    {"the empty folder of a submodule that is not checked out",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       add_submodule(t, wt);
       return std::optional<GitLook>();
     },
     Outcome::removed},
    {"a commit that only its own ref refs/worktree/experiment holds",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       const std::string commit = t.git(wt, {"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "experiment"});
       t.git(wt, {"update-ref", "refs/worktree/experiment", commit});
       return std::make_optional(
           std::make_pair(std::vector<std::string>{"rev-parse", "refs/worktree/experiment"}, commit));
     },
     Outcome::kept, "its own ref refs/worktree/experiment holds a commit that no branch or tag contains"},
    {"a detached commit, then back on the branch: only HEAD's reflog holds it",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string& branch) {
       t.git(wt, {"checkout", "--detach"});
       t.commit_file(wt, "three.txt");
       const std::string commit = t.git(wt, {"rev-parse", "HEAD"});
       t.git(wt, {"checkout", branch});
       return std::make_optional(std::make_pair(std::vector<std::string>{"rev-parse", "HEAD@{1}"}, commit));
     },
     Outcome::kept, "its HEAD's reflog holds commits that no branch or tag contains"},
    {"a cherry-pick stopped on a conflict, resolved to a clean tree",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string& branch) {
       t.git(wt, {"checkout", "-b", "other"});
       write_file(wt / "one.txt", "theirs\n");
       t.git(wt, {"commit", "-am", "theirs"});
       t.git(wt, {"checkout", branch});
       write_file(wt / "one.txt", "ours\n");
       t.git(wt, {"commit", "-am", "ours"});
       EXPECT_FALSE(run_git_as_agent(wt, {"cherry-pick", "other"}).has_value()) << "the pick stops on a conflict";
       t.git(wt, {"checkout", "--ours", "one.txt"});
       t.git(wt, {"add", "one.txt"});
       EXPECT_EQ(t.git(wt, {"status", "--porcelain"}), "");
       const std::string picked = t.git(wt, {"rev-parse", "other"});
       return std::make_optional(
           std::make_pair(std::vector<std::string>{"rev-parse", "--verify", "CHERRY_PICK_HEAD"}, picked));
     },
     Outcome::kept, "a cherry-pick is in progress in it"},
    {"an untracked folder that cannot be read (mode 000)",
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt, const std::string&) {
       write_file(wt / "cache" / "data.bin", "the agent's data\n");
       fs::permissions(wt / "cache", fs::perms::none);
       return still_a_work_tree();
     },
     Outcome::kept, "what its folder cache holds cannot be read (Permission denied)"},
    {"an untracked folder that can be entered but not listed (mode 300)",
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt, const std::string&) {
       write_file(wt / "cache" / "deep" / "data.bin", "the agent's data\n");
       fs::permissions(wt / "cache", fs::perms::owner_write | fs::perms::owner_exec);
       return still_a_work_tree();
     },
     Outcome::kept, "what its folder cache holds cannot be read (Permission denied)"},
    {"an untracked folder that can be listed but not entered (mode 600)",
     [](WorktreeRemovalTest&, const fs::path&, const fs::path& wt, const std::string&) {
       write_file(wt / "cache" / "data.bin", "the agent's data\n");
       fs::permissions(wt / "cache", fs::perms::owner_read | fs::perms::owner_write);
       return still_a_work_tree();
     },
     Outcome::kept, "what its folder cache holds cannot be read (Permission denied)"},
    {"a sparse checkout, clean: the files left out are not in the folder",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       t.commit_file(wt, "dir/a.txt");
       t.commit_file(wt, "other/o.txt");
       t.git(wt, {"sparse-checkout", "set", "--cone", "dir"});
       EXPECT_FALSE(fs::exists(wt / "other"));
       return std::optional<GitLook>();
     },
     Outcome::removed},
    {"a sparse checkout with an edit to a file that is there",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       t.commit_file(wt, "dir/a.txt");
       t.commit_file(wt, "other/o.txt");
       t.git(wt, {"sparse-checkout", "set", "--cone", "dir"});
       write_file(wt / "dir" / "a.txt", "the agent's edit\n");
       return std::make_optional(
           std::make_pair(std::vector<std::string>{"status", "--porcelain"}, std::string("M dir/a.txt")));
     },
     Outcome::kept, "it has uncommitted changes"},
    {"an amended commit on its branch: the branch's reflog, which stays, holds the old one",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       t.git(wt, {"commit", "--amend", "-m", "add two.txt, amended"});
       return std::optional<GitLook>();
     },
     Outcome::removed},
    {"a tracked folder whose files cannot be deleted: git stops part-way",
     [](WorktreeRemovalTest& t, const fs::path&, const fs::path& wt, const std::string&) {
       t.commit_file(wt, "locked/file.txt");
       fs::permissions(wt / "locked", fs::perms::owner_read | fs::perms::owner_exec);
       return std::optional<GitLook>();
     },
     Outcome::partly_removed,
     "git no longer lists it as a worktree, and its folder still holds what could not be deleted"},
};

// The same removals whatever format git keeps the repository's refs and reflogs in.
class WorktreeRemovalFormatTest : public WorktreeRemovalTest,
                                  public ::testing::WithParamInterface<std::tuple<RefFormat, OnlyItHolds>> {
 public:
  static std::string name(const ::testing::TestParamInfo<std::tuple<RefFormat, OnlyItHolds>>& info) {
    return testing::format_row_name(std::get<0>(info.param), std::get<1>(info.param).name);
  }
};

TEST_P(WorktreeRemovalFormatTest, WhatOnlyTheWorktreeHoldsIsSeenThroughGitAndAStopPartWayIsToldAsSuch) {
  const auto& [format, c] = GetParam();
  std::optional<ScopedEnv> path;
  if (format == RefFormat::reftable) {
    const auto reftable = testing::reftable_git();
    if (!reftable) GTEST_SKIP() << reftable.error();
    const char* old_path = std::getenv("PATH");
    path.emplace("PATH", reftable->string() + ":" + (old_path ? old_path : ""));
  }
  if (testing::runs_as_root()) {
    // Root reads and deletes every folder: the folders' rows need an ordinary user's view.
    EXPECT_EQ(testing::rerun_as_ordinary_user(), "");
    return;
  }
  if (format == RefFormat::reftable) write_file(global_config_, "[init]\n\tdefaultRefFormat = reftable\n");
  start_with_project();
  const SessionRecord session = new_session("Fix the bug", true);
  const fs::path repo = project_.repo_path;
  if (format == RefFormat::reftable) {
    ASSERT_EQ(git(repo, {"rev-parse", "--show-ref-format"}), "reftable");
  }
  const fs::path wt = supervisor_->prepare_worktree(session.spec, project_).value();
  commit_file(wt, "one.txt");
  commit_file(wt, "two.txt");
  const auto still_there = c.make(*this, repo, wt, session.spec.branch);
  const std::string branch_tip = git(repo, {"rev-parse", session.spec.branch});

  auto deleted = run(supervisor_->delete_session(session.spec.id, true));
  ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "");
  const std::optional<std::string> note = **deleted;
  switch (c.outcome) {
    case Outcome::removed:
      EXPECT_EQ(note, std::nullopt);
      EXPECT_FALSE(fs::exists(wt));
      EXPECT_FALSE(listed_as_worktree(repo, wt));
      break;
    case Outcome::kept:
      EXPECT_EQ(note, "The worktree at " + wt.string() + " was kept: git worktree remove failed: " + c.reason +
                          ", so it was left in place");
      EXPECT_TRUE(listed_as_worktree(repo, wt)) << "still a worktree, whole";
      if (still_there) {
        ::chmod((wt / "cache").c_str(), 0700);
        EXPECT_EQ(git(wt, still_there->first), still_there->second);
      }
      break;
    case Outcome::partly_removed:
      EXPECT_TRUE(note && note->starts_with("The worktree at " + wt.string() + " was only partly removed: "))
          << note.value_or("(no note)");
      EXPECT_TRUE(note && note->ends_with(c.reason)) << note.value_or("(no note)");
      EXPECT_TRUE(fs::exists(wt));
      EXPECT_FALSE(listed_as_worktree(repo, wt));
      break;
  }
  EXPECT_EQ(git(repo, {"rev-parse", session.spec.branch}), branch_tip) << "the branch stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Formats, WorktreeRemovalFormatTest,
                         ::testing::Combine(::testing::Values(RefFormat::files, RefFormat::reftable),
                                            ::testing::ValuesIn(kOnlyItHolds)),
                         WorktreeRemovalFormatTest::name);

}  // namespace
}  // namespace vellicor::supervisor
