/*
 * Checks the list of repository variables at three levels: removal from a made-up environment,
 * coverage of what the installed git lists, and real git operations run while the variables name
 * another repository. The last is a parameterised test that takes a snapshot of the other
 * repository, runs the operations with the variables set, then looks at both sides: the other
 * repository must be unchanged and the given folders must hold the results.
 */
#include "core/git/repository_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/git/git.h"
#include "core/testing/other_repository.h"

namespace vellicor::git {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using testing::OtherRepository;
using testing::ScopedEnvs;
using testing::ScratchDir;

TEST(RepositoryEnv, DropsWhatLocatesARepositoryAndKeepsTheUsersOtherSettings) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      // A git hook's environment.
      {{"PATH=/usr/bin", "GIT_DIR=.git", "GIT_INDEX_FILE=.git/index", "GIT_PREFIX=", "HOME=/home/u"},
       {"PATH=/usr/bin", "HOME=/home/u"}},
      // A shell working on bare dotfiles.
      {{"GIT_DIR=/home/u/.dotfiles", "GIT_WORK_TREE=/home/u", "EDITOR=vi"}, {"EDITOR=vi"}},
      // The object store, configuration given on a command line, grafts and replacements.
      {{"GIT_OBJECT_DIRECTORY=/o", "GIT_ALTERNATE_OBJECT_DIRECTORIES=/a:/b", "GIT_CONFIG=/c",
        "GIT_CONFIG_PARAMETERS='core.bare'='true'", "GIT_CONFIG_COUNT=1", "GIT_COMMON_DIR=/r", "GIT_GRAFT_FILE=/g",
        "GIT_IMPLICIT_WORK_TREE=0", "GIT_NO_REPLACE_OBJECTS=1", "GIT_REPLACE_REF_BASE=refs/r/",
        "GIT_INTERNAL_SUPER_PREFIX=sub/", "GIT_SHALLOW_FILE=/s"},
       {}},
      // The user's own settings of git stay, and so do names that only look alike.
      {{"GIT_CONFIG_GLOBAL=/home/u/.gitconfig", "GIT_CONFIG_NOSYSTEM=1", "GIT_CEILING_DIRECTORIES=/home",
        "GIT_DISCOVERY_ACROSS_FILESYSTEM=1", "GIT_AUTHOR_NAME=U", "GIT_SSH_COMMAND=ssh -i k", "git_dir=/x",
        "GIT_DIRECTORY=/x", "MY_GIT_DIR=/x"},
       {"GIT_CONFIG_GLOBAL=/home/u/.gitconfig", "GIT_CONFIG_NOSYSTEM=1", "GIT_CEILING_DIRECTORIES=/home",
        "GIT_DISCOVERY_ACROSS_FILESYSTEM=1", "GIT_AUTHOR_NAME=U", "GIT_SSH_COMMAND=ssh -i k", "git_dir=/x",
        "GIT_DIRECTORY=/x", "MY_GIT_DIR=/x"}},
      // Every entry of a name goes, one without a value too.
      {{"GIT_DIR=/a", "A=1", "GIT_DIR=/b", "GIT_WORK_TREE", "GIT_INDEX_FILE="}, {"A=1"}},
  };
  for (const auto& c : cases) {
    os::Environment env(c.given);
    remove_repository_env(env);
    // ElementsAreArray compares order too, so the entries that stay must keep their places.
    EXPECT_THAT(env.entries(), ElementsAreArray(c.left)) << ::testing::PrintToString(c.given);
  }
}

TEST(RepositoryEnv, HoldsEveryNameTheInstalledGitLists) {
  const std::vector<std::string> listed = testing::git_local_env_vars();
  // An empty list is a subset of anything, so without this check a listing that came back empty
  // would pass the next one.
  ASSERT_THAT(listed, ::testing::Contains("GIT_DIR"));
  // A subset rather than an equal set, because the installed git may list fewer names than the
  // program drops.
  EXPECT_THAT(listed, IsSubsetOf(repository_env_names()));
}

// This program started with variables (the parameter) that name another repository of the user's.
class AnotherRepositoryNamed : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  // Must stay declared before config_: members are initialised in order, and config_ builds its
  // path from this folder.
  ScratchDir dir_;
  // Git with a configuration of the test's own: no system file, an empty global one.
  ScopedEnvs config_{{{"GIT_CONFIG_GLOBAL", (dir_ / "gitconfig").string()}, {"GIT_CONFIG_NOSYSTEM", "1"}}};
};

TEST_P(AnotherRepositoryNamed, GitRunsKeepToTheFolderTheyAreGiven) {
  testing::write_file(dir_ / "gitconfig", "");
  const OtherRepository other(dir_ / "dotfiles");
  // Made before the variables are set, so the worktree steps below start from a repository that
  // they cannot have misdirected.
  const auto project = init_project_repo(dir_.path(), "Project");
  ASSERT_TRUE(project.has_value()) << project.error().message();
  fs::create_directories(dir_ / "plain");
  const auto before = other.contents();

  // The results live outside the inner block so they can be checked after it. made and added start
  // as errors, and the two flags start at the opposite of what is expected, so a step that did not
  // run cannot pass for a success.
  std::expected<fs::path, GitError> made = std::unexpected(GitError::spawn("not run"));
  std::expected<fs::path, GitError> added = made;
  std::expected<void, GitError> removed;
  bool plain_is_a_repository = true;
  bool branch_made = false;
  {
    // Held for this block only, so the run_git calls among the checks below do not run under the
    // variables being tested.
    const ScopedEnvs named(other.env(GetParam()));
    made = init_project_repo(dir_.path(), "New");
    // A plain folder is the telling case: if GIT_DIR reached git, it could answer for the other
    // repository and call this folder a work tree.
    plain_is_a_repository = is_git_work_tree(dir_ / "plain");
    added = add_worktree(*project, dir_ / "worktrees" / "w", "feature");
    branch_made = branch_exists(*project, "feature");
    removed = remove_worktree(*project, dir_ / "worktrees" / "w");
  }

  EXPECT_THAT(other.changed_since(before), IsEmpty());
  // An assertion, not an expectation, since the next checks dereference made.
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_TRUE(fs::is_directory(*made / ".git"));
  EXPECT_EQ(run_git(*made, {"log", "--format=%s"}).value_or("(failed)"), "Initial commit");
  EXPECT_FALSE(plain_is_a_repository);
  EXPECT_TRUE(added.has_value()) << added.error().message();
  EXPECT_TRUE(branch_made);
  EXPECT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_FALSE(fs::exists(dir_ / "worktrees" / "w"));
  // Removing the worktree must leave its branch behind, and in this project's repository.
  EXPECT_EQ(run_git(*project, {"for-each-ref", "--format=%(refname)", "refs/heads/feature"}).value_or(""),
            "refs/heads/feature");
}

INSTANTIATE_TEST_SUITE_P(Variables, AnotherRepositoryNamed, ::testing::ValuesIn(testing::kRepositoryNamings),
                         [](const auto& info) { return testing::naming_test_name(info.param); });

}  // namespace
}  // namespace vellicor::git
