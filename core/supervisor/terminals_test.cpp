/*
 * Checks the supervisor's terminals with real child processes, and the worktrees its sessions run
 * in. Where the process itself matters, a test opens a terminal with a TerminalRecorder's callback
 * and waits for its output or exit. Where only the consequences of an exit matter, it calls
 * on_terminal_exit directly with made-up codes and times. A recorder has to outlive its terminal's
 * last report, so tests that open one close it and wait for the exit before they return.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/git/git.h"
#include "core/testing/kit.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using git::run_git;
using records::ProfileStatus;
using records::SessionRecord;
using records::SessionStatus;
using records::SupervisorEvent;
using terminal::TerminalSpec;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SupervisorTest;
using testing::TerminalRecorder;

class SupervisorTerminalTest : public SupervisorTest {
 protected:
  // Call it before start(), which reads the file. It replaces the whole file, so there is one
  // session at a time. The id is pasted into the JSON as it is and must not need escaping. The
  // temporary stream closes at the end of the statement, so the text is on disk on return.
  void with_session(const std::string& id, bool use_worktree = true) {
    fs::create_directories(data_);
    std::ofstream(data_ / "sessions.json")
        << R"({"sessions": [{"id": ")" << id
        << R"(", "name": "Fix the bug", "provider": "claude", "project_id": "app", "profile_id": "p",)"
        << R"( "branch": "vellicor/fix-the-bug", "use_worktree": )" << (use_worktree ? "true" : "false") << "}]}";
  }
  // Returns a copy of the record as it is now; call it again after each change. at() throws if
  // nothing was loaded.
  SessionRecord session() { return supervisor_->sessions().at(0); }
};

TEST_F(SupervisorTerminalTest, ShellOfAProjectWhoseFolderIsGoneStartsInHome) {
  // A plain shell: the user's own shell would run their start-up files, which may wait on things of their own
  // (a version manager's lock, say) and, killed at the close, leave such things behind.
  testing::ScopedEnv shell("SHELL", "/bin/sh");
  start();
  ASSERT_TRUE(supervisor_->create_project("App", root_).has_value());
  // The project stays recorded while its folder is gone, so open_shell_terminal finds the project,
  // sees no directory and falls back to the home folder.
  fs::remove_all(root_ / "App");
  TerminalRecorder rec;
  auto info = supervisor_->open_shell_terminal("shell-1", "app", 80, 24, rec.callback());
  ASSERT_TRUE(info.has_value()) << info.error().message();
  ASSERT_TRUE(supervisor_->terminals().write("shell-1", "pwd; exit\n").has_value());
  EXPECT_TRUE(rec.wait_for_output((root_ / "home").string())) << rec.output();
  supervisor_->close_terminal("shell-1");
  EXPECT_TRUE(rec.wait_for_exit());  // the recorder must outlive the terminal's last report
}

TEST_F(SupervisorTerminalTest, SecondSignInTerminalIsRefusedWithoutAProfileEvent) {
  start();
  const auto profile = supervisor_->add_profile("claude", "me").value();
  // Runs long enough to keep the first sign-in open during the second attempt; closing the
  // terminal ends it early.
  adapters_[0]->set_sign_in({"/bin/sleep", {"30"}});
  TerminalRecorder rec;
  auto first = supervisor_->open_sign_in_terminal(profile.id, 80, 24, rec.callback());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->id, "signin-" + profile.id);
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get_if<SupervisorEvent::Profile>()->status, ProfileStatus::checking());

  // Refused by the is_open check, which comes before the profile is set to checking. In the other
  // order a refused call would still send an event.
  auto second = supervisor_->open_sign_in_terminal(profile.id, 80, 24, rec.callback());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "sign-in is already open");
  EXPECT_TRUE(events(50ms).empty());
  supervisor_->close_terminal(first->id);
  ASSERT_TRUE(rec.wait_for_exit());
}

TEST_F(SupervisorTerminalTest, SignInTerminalExitChecksTheProfileAgain) {
  start();
  const auto profile = supervisor_->add_profile("claude", "me").value();
  // No terminal was opened: without an instance the exit is taken as current, and the text after
  // "signin-" is the profile to check. The check sends checking first and then the adapter's
  // answer, which makes two events.
  run(supervisor_->on_terminal_exit("signin-" + profile.id, 0, 100));
  const auto got = events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].get_if<SupervisorEvent::Profile>()->status, ProfileStatus::signed_in("oauth", std::nullopt));
  // "signin-" alone checks the empty profile id, whose failure is ignored.
  run(supervisor_->on_terminal_exit("signin-", 0, 100));
  EXPECT_TRUE(events(50ms).empty());
}

TEST_F(SupervisorTerminalTest, AgentTerminalExitSetsStatusAndConversationMarker) {
  struct Case {
    std::optional<std::uint32_t> code;
    std::uint64_t open_ms;
    SessionStatus status;
    std::optional<std::string> detail;
    bool marker;
  };
  // The marker depends on time alone and needs more than 15,000 ms: 15,001 leaves one even after a
  // failure, 15,000 does not. A missing code counts as a normal end. 3221225786 is above the
  // signed 32-bit maximum of 2147483647 and would print as negative if the code were handled as
  // signed.
  const Case cases[] = {
      {3, 15'001, SessionStatus::failed, "exit code 3", true},
      {0, 15'000, SessionStatus::exited, std::nullopt, false},
      {std::nullopt, 20'000, SessionStatus::exited, std::nullopt, true},
      {3221225786u, 10, SessionStatus::failed, "exit code 3221225786", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "sess" + std::to_string(n++);
    // GoogleTest runs these two once per test, not once per case, so they are called by hand to
    // give each case a fresh fixture. with_session() must follow SetUp() and precede start().
    TearDown();
    SetUp();
    with_session(id);
    start();
    supervisor_->set_status(id, SessionStatus::running, std::nullopt);
    run(supervisor_->on_terminal_exit(id, c.code, c.open_ms));
    EXPECT_EQ(session().status, c.status) << id;
    EXPECT_EQ(session().detail, c.detail) << id;
    EXPECT_EQ(fs::exists(data_ / "sessions" / id / "had-conversation"), c.marker) << id;
  }
}

TEST_F(SupervisorTerminalTest, ClosedAgentTerminalStaysStoppedAfterItsExit) {
  with_session("abc123");
  start();
  TerminalRecorder rec;
  TerminalSpec spec;
  spec.id = "abc123";
  spec.program = "/bin/sleep";
  spec.args = {"30"};
  // Opened under the session's own id, because close_terminal treats a terminal as an agent's when
  // a session has the same id.
  ASSERT_TRUE(supervisor_->terminals().open(spec, rec.callback()).has_value());
  supervisor_->set_status("abc123", SessionStatus::running, std::nullopt);
  // Sets stopped first, while the terminal is still open, and only then ends the program.
  supervisor_->close_terminal("abc123");
  EXPECT_EQ(session().status, SessionStatus::stopped);
  ASSERT_TRUE(rec.wait_for_exit());
  const auto code = rec.exit()->code ? std::optional<std::uint32_t>(*rec.exit()->code) : std::nullopt;
  // The exit report comes after the close, with whatever code the killed program left. It must not
  // turn stopped into failed or exited.
  run(supervisor_->on_terminal_exit("abc123", code, rec.exit()->open_ms, rec.exit()->instance));
  EXPECT_EQ(session().status, SessionStatus::stopped);
  EXPECT_EQ(session().detail, std::nullopt);
}

TEST_F(SupervisorTerminalTest, WorktreeIsMadeOnTheSessionsBranchAndReused) {
  with_session("abcdef123456");
  start();
  const auto project = supervisor_->create_project("App", root_).value();
  const auto spec = session().spec;
  // Project id, then the slug of "Fix the bug" with the first six characters of the session id.
  const fs::path expected = data_ / "worktrees" / "app" / "fix-the-bug-abcdef";
  EXPECT_EQ(supervisor_->worktree_path(spec, project).value(), expected);
  auto made = supervisor_->prepare_worktree(spec, project);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  EXPECT_EQ(*made, expected);
  // In a linked worktree .git is a small file that points to the main repository; in an ordinary
  // clone it would be a folder and read as empty here.
  EXPECT_EQ(read_file_or_empty(expected / ".git").substr(0, 7), "gitdir:");
  EXPECT_EQ(run_git(expected, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or(""), "vellicor/fix-the-bug");
  // The worktree and its branch exist by now, so this call must hand back the same folder instead
  // of failing, as a restarted session needs.
  auto again = supervisor_->prepare_worktree(spec, project);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, expected);

  auto plain = spec;
  // Without a worktree the session works in the project's repository itself, and no path is
  // derived.
  plain.use_worktree = false;
  EXPECT_EQ(supervisor_->prepare_worktree(plain, project).value(), fs::path(project.repo_path));
}

}  // namespace
}  // namespace vellicor::supervisor
