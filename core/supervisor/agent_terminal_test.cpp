/*
 * Exercises opening, refusing, closing and reopening agent terminals through the supervisor, with
 * a small shell script as the agent. The script prints its hook token and window size, so the
 * tests read from the output what the launch passed on. Exit reports are handed to the supervisor
 * by hand, which lets a test choose their moment and the running time they claim. Holding the
 * sign-in check closed freezes an opening half-way, so that other calls can be made against it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/hooks/http_client.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::CoreError;
using records::ProfileStatus;
using records::SessionRecord;
using records::SessionStatus;
using records::SupervisorEvent;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using adapters::CommandLine;
using testing::eventually;
using testing::SupervisorTest;
using testing::TerminalRecorder;

// Prints the hook token it was given and its terminal size, then waits.
const CommandLine kAgent{"/bin/sh", {"-c", "printf 'token=%s\\n' \"$VELLICOR_HOOK_TOKEN\"; stty size; exec sleep 30"}};

// Gives each test one new session whose agent is the shell script; open, close and notice_status
// act on that session.
class AgentTerminalTest : public SupervisorTest {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    start_with_project();
    claude().set_terminal(kAgent);
    id_ = new_session().spec.id;
  }

  // Folds two layers into one result: the outer one is empty when the coroutine did not finish,
  // the inner one carries the supervisor's answer.
  CoreResult<SessionRecord> open(TerminalRecorder& rec, std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto opened = run(supervisor_->open_agent_terminal(id_, cols, rows, rec.callback()));
    if (!opened) return std::unexpected(CoreError::other("the opening did not finish"));
    return *opened;
  }

  // The token the agent found in its environment.
  static std::string token_of(TerminalRecorder& rec) {
    if (!rec.wait_for_output("\n")) return "";
    const std::string output = rec.output();
    const auto at = output.find("token=");
    // The 6 is the length of "token="; at most 64 characters are taken after it, the size these
    // tests expect of a token.
    return at == std::string::npos ? "" : output.substr(at + 6, 64);
  }

  // Closes the terminal the way the page does and hands its exit report to the supervisor.
  void close(TerminalRecorder& rec, std::optional<std::uint64_t> open_ms = std::nullopt) {
    supervisor_->close_terminal(id_);
    ASSERT_TRUE(rec.wait_for_exit());
    const auto code = rec.exit()->code ? std::optional<std::uint32_t>(*rec.exit()->code) : std::nullopt;
    // A given open_ms replaces the measured time, so a test can report a long run without waiting
    // for it. Instance and owner tell the supervisor which opening ended.
    run(supervisor_->on_terminal_exit(id_, code, open_ms.value_or(rec.exit()->open_ms), rec.exit()->instance,
                                      rec.exit()->owner));
  }

  // Posts a Stop notice as the agent would. The tests tell three answers apart: 200 for the
  // registered token, 403 for a different one, 404 when the session has no registration. -1 means
  // no reply came.
  int notice_status(std::string_view token) {
    const auto reply =
        hooks::exchange(supervisor_->hooks().port(),
                        hooks::post_with_token("/agent/notice/" + id_, token, R"({"hook_event_name":"Stop"})"));
    return reply ? reply->status : -1;
  }

  std::string id_;
};

// stty prints rows before columns, so an opening asked for 5 columns by 1 row must print "2 10":
// both sizes are raised to their minimum. Being signed out is no reason to refuse, unlike the
// states in RefusedStatesLeaveNoTerminal.
TEST_F(AgentTerminalTest, SignedOutProfileStillOpensAtLeastTenByTwo) {
  claude().set_status(ProfileStatus::signed_out());
  TerminalRecorder rec;
  auto opened = open(rec, 5, 1);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->status, SessionStatus::running);
  EXPECT_EQ(opened->cwd, fs::path(project_.repo_path));
  ASSERT_TRUE(opened->pid.has_value());
  EXPECT_EQ(supervisor_->terminals().snapshot().at(id_), *opened->pid);
  EXPECT_EQ(token_of(rec).size(), 64u);
  EXPECT_TRUE(rec.wait_for_output("2 10")) << rec.output();

  const auto got = statuses(id_);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (SupervisorEvent::Status{id_, SessionStatus::starting, "Checking sign-in"}));
  EXPECT_EQ(got[1], (SupervisorEvent::Status{id_, SessionStatus::running, std::nullopt}));

  TerminalRecorder other;
  auto again = open(other);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "this agent is already running");
  EXPECT_TRUE(statuses(id_, 50ms).empty()) << "the status is left alone";
  EXPECT_EQ(record(id_).status, SessionStatus::running);
  close(rec);
}

// Opens the same session twice and offers both tokens to the second registration; the first token
// no longer counts.
TEST_F(AgentTerminalTest, EachOpeningRegistersItsOwnToken) {
  TerminalRecorder first;
  ASSERT_TRUE(open(first).has_value());
  const std::string token1 = token_of(first);
  close(first);
  TerminalRecorder second;
  ASSERT_TRUE(open(second).has_value());
  const std::string token2 = token_of(second);
  ASSERT_EQ(token2.size(), 64u);
  EXPECT_NE(token1, token2);
  EXPECT_EQ(notice_status(token1), 403);
  EXPECT_EQ(notice_status(token2), 200);
  close(second);
}

// The limit is exclusive: a run of 15,000 ms leaves no marker, so the second launch does not
// resume, while 15,001 ms leaves one that the third launch finds. The times are only reported, so
// the test need not wait for them.
TEST_F(AgentTerminalTest, ResumesAfterATerminalOfMoreThanFifteenSeconds) {
  TerminalRecorder first;
  ASSERT_TRUE(open(first).has_value());
  close(first, 15'000);
  TerminalRecorder second;
  ASSERT_TRUE(open(second).has_value());
  close(second, 15'001);
  TerminalRecorder third;
  ASSERT_TRUE(open(third).has_value());
  close(third);
  const auto launches = claude().terminal_launches();
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_FALSE(launches[0].resume);
  EXPECT_FALSE(launches[1].resume);
  EXPECT_TRUE(launches[2].resume);
  EXPECT_EQ(launches[2].session_dir, data_ / "sessions" / id_);
  EXPECT_EQ(launches[2].notice_url, supervisor_->hooks().notice_url(id_));
}

// The report carries the first terminal's instance but no owner, and claims 20,000 ms, long enough
// to leave a marker if it were taken for the running terminal.
TEST_F(AgentTerminalTest, LateExitOfAClosedTerminalLeavesTheReopenedOneAlone) {
  TerminalRecorder first;
  ASSERT_TRUE(open(first).has_value());
  supervisor_->close_terminal(id_);
  ASSERT_TRUE(first.wait_for_exit());
  TerminalRecorder second;
  auto reopened = open(second);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  const int checks = claude().checks();
  events(50ms);

  run(supervisor_->on_terminal_exit(id_, 137, 20'000, first.exit()->instance));
  EXPECT_TRUE(supervisor_->terminals().is_open(id_));
  EXPECT_EQ(record(id_).status, SessionStatus::running);
  EXPECT_EQ(record(id_).pid, reopened->pid);
  EXPECT_FALSE(fs::exists(data_ / "sessions" / id_ / "had-conversation"));
  EXPECT_EQ(claude().checks(), checks) << "the profile is not checked again";
  EXPECT_TRUE(events(50ms).empty());
  close(second);
}

// A closed terminal's exit report that arrives while the session is being opened again, and that
// opening still checks the sign-in: the re-opening is left alone (no failure shown, no marker, no
// second check), and it goes on to run.
TEST_F(AgentTerminalTest, LateExitDuringAReopeningThatChecksSignIn) {
  TerminalRecorder first;
  ASSERT_TRUE(open(first).has_value());
  supervisor_->close_terminal(id_);
  ASSERT_TRUE(first.wait_for_exit());
  // From here a sign-in check does not answer, which holds the second opening in its starting
  // state.
  claude().close_checks();
  TerminalRecorder second;
  auto reopening = async::spawn(rt_, supervisor_->open_agent_terminal(id_, 80, 24, second.callback()));
  // One check belongs to the first opening, so a count of 2 shows that the second has reached its
  // own.
  ASSERT_TRUE(eventually([&] { return claude().checks() == 2; }));
  events(50ms);

  const terminal::TerminalExit late = *first.exit();
  EXPECT_NE(late.owner, 0u) << "an agent terminal's exit names its opening";
  // Spawned and waited for with a limit, because a report that began a check of its own would hang
  // while checks are held.
  auto reported = async::spawn(rt_, supervisor_->on_terminal_exit(id_, 137, 20'000, late.instance, late.owner));
  EXPECT_TRUE(reported.wait_for(5s)) << "the late exit waited for a check of its own";
  EXPECT_EQ(record(id_).status, SessionStatus::starting);
  EXPECT_EQ(record(id_).detail, "Checking sign-in");
  EXPECT_FALSE(fs::exists(data_ / "sessions" / id_ / "had-conversation"));
  EXPECT_EQ(claude().checks(), 2);
  EXPECT_TRUE(events(50ms).empty());

  claude().open_checks();
  auto reopened = reopening.join_blocking();
  ASSERT_TRUE(reopened && reopened->has_value()) << (reopened ? reopened->error().message() : "");
  EXPECT_EQ((*reopened)->status, SessionStatus::running);
  reported.join_blocking();
  close(second);
}

// The cases share one session, so a reservation left behind by one refusal would turn the next
// error into "this agent is already running".
TEST_F(AgentTerminalTest, RefusedStatesLeaveNoTerminal) {
  struct Case {
    ProfileStatus profile;
    SessionStatus status;
    std::string text;
  };
  const Case cases[] = {
      {ProfileStatus::unsupported("not here"), SessionStatus::unsupported, "not here"},
      {ProfileStatus::error("broken"), SessionStatus::failed, "broken"},
      {ProfileStatus::checking(), SessionStatus::failed, "Checking"},
  };
  for (const auto& c : cases) {
    claude().set_status(c.profile);
    TerminalRecorder rec;
    auto opened = open(rec);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), c.text);
    EXPECT_EQ(record(id_).status, c.status);
    EXPECT_EQ(record(id_).detail, c.text);
    EXPECT_FALSE(supervisor_->terminals().is_open(id_));
    EXPECT_FALSE(supervisor_->is_running(id_));
    // A registered session would answer this wrong token with 403; 404 shows there is no
    // registration at all.
    EXPECT_EQ(notice_status(std::string(64, 'a')), 404) << "no hook registration";
  }
  EXPECT_TRUE(claude().terminal_launches().empty());
}

// The first opening is held in its sign-in check, before its terminal exists, so the refusals rest
// on the reservation. A headless start is told here that the session is running; once the terminal
// is open it gets the agent's wording instead, as WhatStaysBehind shows.
TEST_F(AgentTerminalTest, OpeningsAndStartsMeanwhileAreRefused) {
  claude().close_checks();
  TerminalRecorder rec;
  auto first = async::spawn(rt_, supervisor_->open_agent_terminal(id_, 80, 24, rec.callback()));
  ASSERT_TRUE(eventually([&] { return claude().checks() == 1; }));
  TerminalRecorder other;
  auto second = open(other);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "this agent is already running");
  auto headless = run(supervisor_->start_session(id_));
  ASSERT_TRUE(headless && !headless->has_value());
  EXPECT_EQ(headless->error().message(), "session is already running");
  claude().open_checks();
  auto done = first.join_blocking();
  ASSERT_TRUE(done && done->has_value());
  EXPECT_EQ(claude().terminal_launches().size(), 1u);
  close(rec);
}

TEST_F(AgentTerminalTest, HeadlessRunningSessionIsRefused) {
  ASSERT_TRUE(run(supervisor_->start_session(id_)).value().has_value());
  TerminalRecorder rec;
  auto opened = open(rec);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message(), "this agent is already running");
}

// A session with a worktree and a folder of its own, whose agent terminal is open.
class OpenAgentWithWorktreeTest : public SupervisorTest {
 protected:
  // Runs again for each case of the table below, so it renews whatever the cases read, the
  // recorder included: an exit kept from an earlier case could end wait_for_exit too soon.
  void SetUp() override {
    SupervisorTest::SetUp();
    start_with_project();
    claude().set_terminal(kAgent);
    const SessionRecord session = new_session("Fix the bug", true);
    id_ = session.spec.id;
    worktree_ = supervisor_->worktree_path(session.spec, project_).value();
    fs::create_directories(data_ / "sessions" / id_ / "inner");
    rec_ = TerminalRecorder();
    auto opened = run(supervisor_->open_agent_terminal(id_, 80, 24, rec_.callback()));
    ASSERT_TRUE(opened && opened->has_value()) << (opened ? opened->error().message() : "no answer");
    ASSERT_TRUE(fs::exists(worktree_));
  }

  std::string id_;
  fs::path worktree_;
  TerminalRecorder rec_;
};

TEST_F(OpenAgentWithWorktreeTest, WhatStaysBehind) {
  struct Case {
    std::string name;
    // What happens to the session; the error text of the call, empty when it succeeded.
    std::function<std::string()> act;
    std::string error;
    bool listed;
    bool worktree;
    bool folder;
    bool terminal_open;
  };
  const Case cases[] = {
      {"a deletion whose store write fails",
       [this] {
         // The non-empty folder in the store's place makes the write fail. The session, its
         // worktree and its folder must survive that, although the terminal has already been
         // closed.
         fs::remove(data_ / "sessions.json");
         fs::create_directories(data_ / "sessions.json" / "blocker");  // a folder where the file belongs
         auto deleted = run(supervisor_->delete_session(id_, true));
         return deleted && !deleted->has_value() ? deleted->error().message() : std::string();
       },
       "Is a directory", true, true, true, false},
      {"a headless start while the terminal is open",
       [this] {
         auto started = run(supervisor_->start_session(id_));
         return started && !started->has_value() ? started->error().message() : std::string();
       },
       "this agent is already running", true, true, true, true},
      {"a late exit report of the terminal while it is deleted",
       [this] {
         // The deletion closes the terminal; its exit comes back while the deletion goes on.
         auto deletion = async::spawn(rt_, supervisor_->delete_session(id_, true));
         if (!rec_.wait_for_exit()) return std::string("the terminal did not end");
         const terminal::TerminalExit exit = *rec_.exit();
         // Claims 20,000 ms, enough for a marker, so the folder check below also shows that the
         // report did not bring the deleted session's folder back.
         run(supervisor_->on_terminal_exit(id_, 0, 20'000, exit.instance, exit.owner));
         auto deleted = deletion.join_blocking();
         return deleted && !deleted->has_value() ? deleted->error().message() : std::string();
       },
       "", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once and runs TearDown after the last case, so this
    // order keeps the calls paired. The actions capture only the fixture pointer and therefore see
    // the new id_ and rec_.
    TearDown();
    SetUp();
    EXPECT_EQ(c.act(), c.error);
    EXPECT_EQ(std::ranges::any_of(supervisor_->sessions(), [&](const SessionRecord& r) { return r.spec.id == id_; }),
              c.listed);
    EXPECT_EQ(fs::exists(worktree_), c.worktree);
    EXPECT_EQ(fs::exists(data_ / "sessions" / id_), c.folder);
    EXPECT_EQ(supervisor_->terminals().is_open(id_), c.terminal_open);
    EXPECT_TRUE(claude().launches().empty()) << "no agent was started headless";
  }
}

}  // namespace
}  // namespace vellicor::supervisor
