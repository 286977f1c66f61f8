// This program started from a shell or a git hook whose environment names another repository of
// the user's: projects, worktrees, agents and terminals keep to the project's own repository.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/git/git.h"
#include "core/testing/other_repository.h"
#include "core/testing/processes.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::CoreError;
using records::SessionStatus;

namespace {

namespace fs = std::filesystem;
using testing::eventually;
using ::testing::IsEmpty;
using testing::OtherRepository;
using testing::ScopedEnvs;
using testing::SupervisorTest;
using testing::TerminalRecorder;
using ::testing::UnorderedElementsAreArray;

// An agent that stays until its terminal is closed.
const adapters::CommandLine kStayingAgent{"/bin/sleep", {"30"}};

// The entries of a terminal's environment whose names are among `names`, read once the program
// runs with the environment its terminal gave it.
std::vector<std::string> terminal_env_among(std::uint32_t pid, const std::vector<std::string>& names) {
  // Holds the latest reading once the polling ends. TERM_PROGRAM=Vellicor is the sign that the
  // terminal's own environment is in place; an earlier reading could show a process that has not
  // yet switched to it.
  std::vector<std::string> env;
  eventually([&] {
    env = testing::environment_of(static_cast<pid_t>(pid));
    return std::ranges::find(env, "TERM_PROGRAM=Vellicor") != env.end();
  });
  std::vector<std::string> among;
  for (const auto& entry : env) {
    // The name ends at the first '=', so a value may contain more of them: A=b=c gives A. An entry
    // without '=' is compared whole, because substr then runs to the end.
    const std::string name = entry.substr(0, entry.find('='));
    // The whole entry is kept, not just its name, so a failed expectation prints the value and the
    // last test can compare values too.
    if (std::ranges::find(names, name) != names.end()) among.push_back(entry);
  }
  return among;
}

class OtherRepositoryTest : public SupervisorTest {
 protected:
  // The base SetUp comes first because the steps after it use root_, the supervisor and the
  // adapter. The folder `plain` is left without a repository, for the case where adding it as a
  // project must be refused.
  void SetUp() override {
    SupervisorTest::SetUp();
    start_with_project();
    claude().set_terminal(kStayingAgent);
    other_.emplace(root_ / "dotfiles");
    fs::create_directories(root_ / "plain");
  }

  // Opens the terminal, reads which of `names` its program got, and closes it again.
  std::vector<std::string> shell_env_among(std::optional<std::string> project, const std::vector<std::string>& names) {
    TerminalRecorder rec;
    auto opened = supervisor_->open_shell_terminal("shell-1", std::move(project), 80, 24, rec.callback());
    // A terminal that did not open gives a list with one entry, so a caller that expects an empty
    // list fails with the reason instead of passing.
    if (!opened) return {"(not opened: " + opened.error().message() + ")"};
    auto among = terminal_env_among(opened->pid.value_or(0), names);
    supervisor_->close_terminal("shell-1");
    // The exit is awaited while the recorder is still in scope, and before a test opens shell-1 a
    // second time.
    EXPECT_TRUE(rec.wait_for_exit());
    return among;
  }
  std::vector<std::string> agent_terminal_env_among(const std::string& id, const std::vector<std::string>& names) {
    TerminalRecorder rec;
    auto opened = run(supervisor_->open_agent_terminal(id, 80, 24, rec.callback()));
    if (!opened || !opened->has_value()) return {"(not opened)"};
    auto among = terminal_env_among((*opened)->pid.value_or(0), names);
    supervisor_->close_terminal(id);
    EXPECT_TRUE(rec.wait_for_exit());
    return among;
  }

  // A plain shell: the user's own would run their start-up files.
  testing::ScopedEnv shell_{"SHELL", "/bin/sh"};
  // Optional because its folder lies under root_ and is made in SetUp, not with the fixture.
  std::optional<OtherRepository> other_;
};

// Each parameter is a list of variable names that are set together in one run of the test.
class OtherRepositoryNamed : public OtherRepositoryTest,
                             public ::testing::WithParamInterface<std::vector<std::string>> {};

// Runs project creation, project adding, a headless session and both kinds of terminal while the
// variables name the other repository, then checks that this repository is unchanged and that the
// results landed in the project's own.
TEST_P(OtherRepositoryNamed, ProjectsAndWorktreeSessionsLeaveItAsItWas) {
  const auto before = other_->contents();
  // The session record is made before the variables are set; its worktree is looked at only after
  // the start below.
  const std::string id = new_session("Fix the bug", /*use_worktree=*/true).spec.id;
  // The results are declared outside the block so that they outlive the variables. The checks run
  // git themselves and must do so without them.
  CoreResult<brain::Project> created = std::unexpected(CoreError::other("not run"));
  CoreResult<brain::Project> plain = created;
  CoreResult<brain::Project> again = created;
  std::optional<CoreResult<records::SessionRecord>> started;
  std::optional<CoreResult<void>> stopped;
  std::vector<std::string> agent_env;
  std::vector<std::string> shell_env;
  {
    const ScopedEnvs named(other_->env(GetParam()));
    created = supervisor_->create_project("New", root_);
    plain = supervisor_->add_project("Plain", root_ / "plain");
    // The project's real repository under a second name: it gets an id of its own, so the check
    // for an id taken by another repository does not refuse it.
    again = supervisor_->add_project("Again", project_.repo_path);
    started = run(supervisor_->start_session(id));
    // The headless run ends before the same session opens its terminal, as the runs table holds
    // one entry per id.
    stopped = run(supervisor_->stop_session(id));
    agent_env = agent_terminal_env_among(id, GetParam());
    shell_env = shell_env_among("app", GetParam());
  }

  EXPECT_THAT(other_->changed_since(before), IsEmpty());
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_TRUE(fs::is_directory(fs::path(created->repo_path) / ".git"));
  EXPECT_EQ(git::run_git(created->repo_path, {"log", "--format=%s"}).value_or("(failed)"), "Initial commit");
  // With GIT_DIR set, git can answer for the named repository from any folder, so a plain folder
  // would pass for a work tree if the variable reached that check.
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message(), (root_ / "plain").string() + " is not a Git repository");
  EXPECT_TRUE(again.has_value()) << again.error().message();

  // An assertion rather than an expectation, since reading the first launch below needs a start
  // that succeeded.
  ASSERT_TRUE(started && started->has_value()) << (started ? started->error().message() : "no answer");
  EXPECT_TRUE(stopped && stopped->has_value()) << (stopped ? stopped->error().message() : "no answer");
  const fs::path worktree = claude().launches().at(0).cwd;
  EXPECT_NE(worktree, fs::path(project_.repo_path));
  // Asked from inside the worktree, git must name the session's branch; the next check finds that
  // branch in the project's repository, so the worktree was not added to the other one.
  EXPECT_EQ(git::run_git(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or("(failed)"), record(id).spec.branch);
  EXPECT_TRUE(git::branch_exists(project_.repo_path, record(id).spec.branch));
  EXPECT_THAT(agent_env, IsEmpty());
  EXPECT_THAT(shell_env, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Variables, OtherRepositoryNamed, ::testing::ValuesIn(testing::kRepositoryNamings),
                         [](const auto& info) { return testing::naming_test_name(info.param); });

// Takes the names from git's own list instead of the chosen combinations above, and covers an
// agent in a worktree, an agent in the project folder and a shell in the project.
TEST_F(OtherRepositoryTest, NoVariableThatGitListsReachesATerminalInAProjectOrAWorktree) {
  const std::vector<std::string> names = testing::git_local_env_vars();
  const std::string in_worktree = new_session("In a worktree", /*use_worktree=*/true).spec.id;
  const std::string in_project = new_session("In the project", /*use_worktree=*/false).spec.id;
  const auto values = other_->env(names);
  std::vector<std::string> all;
  // Built as NAME=value, the form in which the environment of a process is read back, for the
  // exact comparison at the end.
  for (const auto& [name, value] : values) all.push_back(name + "=" + value);

  const ScopedEnvs named(values);
  EXPECT_THAT(agent_terminal_env_among(in_worktree, names), IsEmpty());
  EXPECT_THAT(agent_terminal_env_among(in_project, names), IsEmpty());
  EXPECT_THAT(shell_env_among("app", names), IsEmpty());
  // A shell outside any project gets the user's environment as it is.
  EXPECT_THAT(shell_env_among(std::nullopt, names), UnorderedElementsAreArray(all));
}

}  // namespace
}  // namespace vellicor::supervisor
