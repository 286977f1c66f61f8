// The removal's check of what only a worktree holds, asked of git in either ref format, and its
// comparison of tracked files with their checkout.

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "core/base/files.h"
#include "core/git/git.h"
#include "core/os/spawner.h"
#include "core/testing/git_kinds.h"
#include "core/testing/kit.h"

namespace vellicor::git {
namespace {

namespace fs = std::filesystem;
using testing::RefFormat;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;

// Git of the test's own configuration (no system file, a global file in the scratch folder) in the
// row's ref format.
class WorktreeKeep : public ::testing::Test {
 public:
  void use_format(RefFormat format) {
    format_ = format;
    if (format == RefFormat::reftable) {
      const auto reftable = testing::reftable_git();
      if (!reftable) GTEST_SKIP() << reftable.error();
      const char* old = std::getenv("PATH");
      path_.emplace("PATH", reftable->string() + ":" + (old ? old : ""));
    }
    configure("");
  }

  void configure(const std::string& text) {
    write_file(dir_ / "gitconfig",
               "[user]\n\tname = Tester\n\temail = tester@example.com\n" +
                   std::string(format_ == RefFormat::reftable ? "[init]\n\tdefaultRefFormat = reftable\n" : "") + text);
  }

  std::string git(const fs::path& dir, const std::vector<std::string>& args) {
    auto out = run_git(dir, args);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
    return out.value_or("");
  }

  void commit_file(const fs::path& dir, const std::string& name, const std::string& text) {
    write_file(dir / name, text);
    git(dir, {"add", "--", name});
    git(dir, {"commit", "-m", "add " + name});
  }

  // A fresh repository in `at`, with one commit, and a worktree of it on branch "b1" with two
  // commits of its own.
  std::pair<fs::path, fs::path> make(const fs::path& at) {
    fs::create_directories(at);
    const auto repo = init_project_repo(at, "repo");
    EXPECT_TRUE(repo.has_value()) << (repo ? "" : repo.error().message());
    const fs::path wt = at / "wt";
    EXPECT_TRUE(add_worktree(repo.value_or(fs::path()), wt, "b1").has_value());
    commit_file(wt, "one.txt", "one\n");
    commit_file(wt, "two.txt", "two\n");
    return {repo.value_or(fs::path()), wt};
  }

 protected:
  RefFormat format_ = RefFormat::files;
  ScratchDir dir_;
  std::optional<ScopedEnv> path_;
  ScopedEnv home_{"HOME", dir_.path().string()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_ / "xdg").string()};
  ScopedEnv global_{"GIT_CONFIG_GLOBAL", (dir_ / "gitconfig").string()};
  ScopedEnv nosystem_{"GIT_CONFIG_NOSYSTEM", "1"};
};

// A table's row in either ref format, each a test of its own.
template <typename Row>
class WorktreeKeepRow : public WorktreeKeep, public ::testing::WithParamInterface<std::tuple<RefFormat, Row>> {
 protected:
  void SetUp() override { use_format(std::get<0>(this->GetParam())); }
  const Row& row() const { return std::get<1>(this->GetParam()); }

 public:
  static std::string name(const ::testing::TestParamInfo<std::tuple<RefFormat, Row>>& info) {
    return testing::format_row_name(std::get<0>(info.param), std::get<1>(info.param).name);
  }
};

std::string kept(const std::string& reason) {
  return "git worktree remove failed: " + reason + ", so it was left in place";
}

// Refs and reflogs git keeps for the worktree alone, each holding a commit no branch or tag holds,
// keep it, and the note names them; a commit that a branch holds, or the reflog of a branch it was on
// names, lets it go.
struct HeldCommit {
  std::string name;
  std::function<void(WorktreeKeep& t, const fs::path& repo, const fs::path& wt)> make;
  std::optional<std::string> kept_because;
};

// A commit on top of the worktree's HEAD that nothing names yet.
std::string loose_commit(WorktreeKeep& t, const fs::path& wt) {
  return t.git(wt, {"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "loose"});
}

const std::vector<HeldCommit> kHeldCommits = {
    {"a commit that only refs/worktree/experiment holds",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"update-ref", "refs/worktree/experiment", loose_commit(t, wt)});
     },
     "its own ref refs/worktree/experiment holds a commit that no branch or tag contains"},
    {"a commit that only refs/bisect/bad holds",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"update-ref", "refs/bisect/bad", loose_commit(t, wt)});
     },
     "its own ref refs/bisect/bad holds a commit that no branch or tag contains"},
    {"refs/worktree/experiment at a commit of the branch",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"update-ref", "refs/worktree/experiment", "HEAD~1"});
     },
     std::nullopt},
    {"a commit that only ORIG_HEAD holds, reflogs off",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"config", "core.logAllRefUpdates", "false"});
       t.git(wt, {"checkout", "--detach"});
       t.commit_file(wt, "three.txt", "three\n");
       t.git(wt, {"reset", "--hard", "HEAD~1"});
     },
     "its own ref ORIG_HEAD holds a commit that no branch or tag contains"},
    {"a commit that only the reflog of refs/worktree/experiment names",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"config", "core.logAllRefUpdates", "always"});
       t.git(wt, {"update-ref", "refs/worktree/experiment", loose_commit(t, wt)});
       t.git(wt, {"update-ref", "refs/worktree/experiment", "HEAD"});
     },
     "the reflog of its own ref refs/worktree/experiment holds commits that no branch or tag contains"},
    {"a commit left behind on another branch it was on: that branch's reflog names it",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"checkout", "-b", "side"});
       t.commit_file(wt, "three.txt", "three\n");
       t.git(wt, {"reset", "--hard", "HEAD~1"});
       t.git(wt, {"checkout", "b1"});
     },
     std::nullopt},
    {"a commit that only the reflog of a branch it never was on names",
     [](WorktreeKeep& t, const fs::path& repo, const fs::path& wt) {
       const std::string commit = loose_commit(t, wt);
       t.git(wt, {"checkout", "--detach", commit});
       t.git(wt, {"checkout", "b1"});
       t.git(repo, {"branch", "elsewhere", commit});
       t.git(repo, {"branch", "-f", "elsewhere", "main"});
     },
     "its HEAD's reflog holds commits that no branch or tag contains"},
    {"a detached commit that no branch's reflog names",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.git(wt, {"checkout", "--detach"});
       t.commit_file(wt, "three.txt", "three\n");
       t.git(wt, {"checkout", "b1"});
     },
     "its HEAD's reflog holds commits that no branch or tag contains"},
    {"a branch named CHERRY_PICK_HEAD, and no cherry-pick",
     [](WorktreeKeep& t, const fs::path& repo, const fs::path&) {
       t.git(repo, {"branch", "CHERRY_PICK_HEAD"});
     },
     std::nullopt},
    {"a revert stopped on a conflict and resolved",
     [](WorktreeKeep& t, const fs::path&, const fs::path& wt) {
       t.commit_file(wt, "one.txt", "one, again\n");
       EXPECT_FALSE(run_git(wt, {"revert", "--no-edit", "HEAD~2"}).has_value()) << "the revert stops";
       t.git(wt, {"checkout", "--ours", "one.txt"});
       t.git(wt, {"add", "one.txt"});
     },
     "a revert is in progress in it"},
};

using WorktreeKeepHeld = WorktreeKeepRow<HeldCommit>;

TEST_P(WorktreeKeepHeld, CommitsOnlyItsOwnRefsAndReflogsHoldKeepIt) {
  const HeldCommit& c = row();
  const auto [repo, wt] = make(dir_ / "at");
  if (format_ == RefFormat::reftable) {
    ASSERT_EQ(git(repo, {"rev-parse", "--show-ref-format"}), "reftable");
  }
  c.make(*this, repo, wt);
  ASSERT_EQ(git(wt, {"status", "--porcelain"}), "") << "nothing uncommitted";
  const auto removed = remove_worktree(repo, wt);
  if (c.kept_because) {
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message(), kept(*c.kept_because));
    EXPECT_TRUE(fs::exists(wt / ".git"));
  } else {
    EXPECT_TRUE(removed.has_value()) << removed.error().message();
    EXPECT_FALSE(fs::exists(wt));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WorktreeKeepHeld,
                         ::testing::Combine(::testing::Values(RefFormat::files, RefFormat::reftable),
                                            ::testing::ValuesIn(kHeldCommits)),
                         WorktreeKeepHeld::name);

// Each tracked file is compared with its own checkout, whole: where git's batch writes it beside
// the others, one that is longer or shorter than its checkout, changed at either end past many
// reads, or that ends with what looks like git's next header is told apart, and only the file that
// differs is named. (A clean filter of the user's makes every file look unchanged to `git status`.)
struct ChangedBytes {
  std::string name;
  std::string file;
  std::function<std::string(const std::string& checkout)> bytes;  // in the folder
  bool kept;
};

const std::vector<ChangedBytes> kChangedBytes = {
    {"nothing changed", "b.txt", [](const std::string& checkout) { return checkout; }, false},
    {"shorter than its checkout", "b.txt",
     [](const std::string& checkout) { return checkout.substr(0, checkout.size() - 1); }, true},
    {"longer than its checkout", "b.txt", [](const std::string& checkout) { return checkout + "more"; }, true},
    {"its checkout, then what looks like git's next header", "b.txt",
     [](const std::string& checkout) {
       return checkout + "\n4b825dc642cb6eb9a060e54bf8d69288fbee4904 tree vellicor-\n\n";
     },
     true},
    {"changed in its first byte", "c.txt", [](const std::string& checkout) { return "S" + checkout.substr(1); }, true},
    {"changed in its last byte", "c.txt",
     [](const std::string& checkout) { return checkout.substr(0, checkout.size() - 1) + "\r"; }, true},
    {"the last file changed", "z.txt",
     [](const std::string& checkout) { return checkout.substr(0, 5) + "y" + checkout.substr(6); }, true},
};

using WorktreeKeepBytes = WorktreeKeepRow<ChangedBytes>;

TEST_P(WorktreeKeepBytes, EachFileIsComparedWithItsOwnCheckoutWhole) {
  const ChangedBytes& c = row();
  // Every file is stored as "same\n", and checked out as that and 1 MiB more.
  const std::string tail(1 << 20, 'x');
  const std::string checkout = "same\n" + tail + "\n";
  testing::write_script(dir_ / "clean", "cat >/dev/null\necho same\n");
  testing::write_script(dir_ / "smudge",
                        "cat\nhead -c " + std::to_string(tail.size()) + " /dev/zero | tr '\\0' x\necho\n");
  configure("[filter \"fixed\"]\n\tclean = " + (dir_ / "clean").string() +
            "\n\tsmudge = " + (dir_ / "smudge").string() + "\n");
  fs::create_directories(dir_ / "at");
  const auto repo = init_project_repo(dir_ / "at", "repo");
  ASSERT_TRUE(repo.has_value());
  commit_file(*repo, ".gitattributes", "*.txt filter=fixed\n");
  for (const std::string name : {"a.txt", "b.txt", "c.txt", "z.txt"}) commit_file(*repo, name, "same\n");
  const fs::path wt = dir_ / "at" / "wt";
  ASSERT_TRUE(add_worktree(*repo, wt, "b1").has_value());
  ASSERT_EQ(read_file_or_empty(wt / "z.txt"), checkout);
  write_file(wt / c.file, c.bytes(checkout));
  // The index holds no stat, so git reads every file through the filter.
  git(wt, {"read-tree", "HEAD"});
  ASSERT_EQ(git(wt, {"status", "--porcelain"}), "") << "git status sees no change";
  const auto removed = remove_worktree(*repo, wt);
  if (c.kept) {
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message(), kept("it has uncommitted changes that git status does not show (" + c.file +
                                              " is not what git would check out for it)"));
  } else {
    EXPECT_TRUE(removed.has_value()) << removed.error().message();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WorktreeKeepBytes,
                         ::testing::Combine(::testing::Values(RefFormat::files, RefFormat::reftable),
                                            ::testing::ValuesIn(kChangedBytes)),
                         WorktreeKeepBytes::name);

// A check ended part-way (the program killed while git converts a file for it) leaves nothing in
// the worktree or beside it: it writes nothing there.
TEST(WorktreeKeepEnded, ACheckKilledPartWayLeavesNothingBehind) {
  const ScratchDir dir;
  const ScopedEnv home("HOME", dir.path().string());
  const ScopedEnv global("GIT_CONFIG_GLOBAL", (dir / "gitconfig").string());
  const ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1");
  // A filter that stores files in another form; its checkout waits until the test lets it go.
  const fs::path started = dir / "converting";
  testing::write_script(dir / "smudge", "touch '" + started.string() + "'\n" +
                                            testing::sh_wait_for_file(dir / "go", dir.path()) + "\nexec base64 -d\n");
  write_file(dir / "gitconfig",
             "[user]\n\tname = Tester\n\temail = tester@example.com\n[filter \"b64\"]\n\tclean = "
             "base64\n\tsmudge = " +
                 (dir / "smudge").string() + "\n");
  const auto repo = init_project_repo(dir.path(), "repo");
  ASSERT_TRUE(repo.has_value());
  write_file(*repo / ".gitattributes", "*.bin filter=b64\n");
  write_file(*repo / "data.bin", "raw bytes\n");
  ASSERT_TRUE(run_git(*repo, {"add", ".gitattributes", "data.bin"}).has_value());
  ASSERT_TRUE(run_git(*repo, {"commit", "-m", "data"}).has_value());
  const fs::path wt = dir / "wt";
  write_file(dir / "go", "");
  ASSERT_TRUE(add_worktree(*repo, wt, "b1").has_value());
  fs::remove(dir / "go");
  fs::remove(started);
  const auto before = testing::tree_contents(dir.path());

  os::SpawnRequest request;
  request.program = VELLICOR_GIT_REMOVE_PROBE;
  request.args = {repo->string(), wt.string()};
  auto probe = os::spawn(request);
  ASSERT_TRUE(probe.has_value()) << probe.error().message();
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(started); }, std::chrono::minutes(2)))
      << "the check reached the file's checkout";
  probe->kill_and_reap(std::chrono::seconds(60));
  write_file(dir / "go", "");

  // Nothing new anywhere (git may have rewritten its index meanwhile, under the same name).
  const auto names = [](const std::map<std::string, std::string>& tree) {
    std::set<std::string> out;
    for (const auto& [name, bytes] : tree) out.insert(name);
    return out;
  };
  auto after = names(testing::tree_contents(dir.path()));
  after.erase("go");
  after.erase("converting");
  EXPECT_EQ(after, names(before));
}

}  // namespace
}  // namespace vellicor::git
