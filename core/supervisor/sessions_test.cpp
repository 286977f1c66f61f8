/*
 * Drives a whole supervisor through the headless session lifecycle: creating, starting, feeding,
 * stopping and deleting sessions, then shutdown. The agent side is scripted through `claude()`,
 * which sets the sign-in state, start errors and the way a run ends, and records launches and
 * stops. A test sets its configuration first, then calls start_with_project(), then creates
 * sessions. Results are read from the records, the events, sessions.json and the hook server's
 * answers. Events are taken out as they are read, so a bare call to events() clears what the setup
 * sent before the part under test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/git/git.h"
#include "core/hooks/http_client.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::supervisor {

using records::ProfileStatus;
using records::read_session_store;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using records::SessionStore;
using records::SupervisorEvent;
using terminal::TerminalEvent;
using terminal::TerminalSpec;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::SupervisorTest;

// True for an empty string as well, so the tests check the length separately.
bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class SessionTest : public SupervisorTest {
 protected:
  // The hook server's answer to an agent notice of the session with `token`: 200 when the token is
  // the registered one, 403 for another token, 404 when the session is not registered at all.
  int notice_status(std::string_view id, std::string_view token) {
    // Without a reply the result is -1, which matches no HTTP status, so the caller's expectation
    // fails instead of reading an empty reply.
    const auto reply = hooks::exchange(
        supervisor_->hooks().port(),
        hooks::post_with_token("/agent/notice/" + std::string(id), token, R"({"hook_event_name":"Stop"})"));
    return reply ? reply->status : -1;
  }

  // Starts the session and waits until its run is registered.
  SessionRecord start_run(const std::string& id) {
    // Expectations rather than assertions, because gtest's ASSERT macros need a function that
    // returns void. The result has two layers to look through: the optional from `run` and the
    // start's own value or error.
    auto started = run(supervisor_->start_session(id));
    EXPECT_TRUE(started && started->has_value())
        << (started && !started->has_value() ? started->error().message() : "");
    // No polling is needed here: start_session attaches the run to its reservation before it
    // returns.
    EXPECT_TRUE(supervisor_->is_running(id));
    return started && started->has_value() ? **started : SessionRecord{};
  }

  // "Session ended." is the last thing on_session_exit does, so a test that waits for that text
  // here knows the record, the hook registration and the approvals have already been dealt with.
  std::vector<std::string> output_texts(std::string_view id) {
    std::vector<std::string> out;
    for (const auto& row : supervisor_->output()->read(id, 0, 100).rows) out.push_back(row.text);
    return out;
  }
};

TEST_F(SessionTest, CreateSessionCompletesTheSpec) {
  start_with_project();
  struct Case {
    std::string id, name, branch;
    std::string want_branch;
  };
  // A branch that is blank after trimming counts as missing and is built from the name: "Fix the
  // bug" gives "vellicor/fix-the-bug". A name with nothing usable in it falls back to "agent".
  // Trimming serves the test for blankness alone, so " x " is stored with its blanks.
  const Case cases[] = {
      {"", "Fix the bug", "", "vellicor/fix-the-bug"},
      {"given_id-1", "Fix", "   ", "vellicor/fix"},
      {"", "!!! ???", "", "vellicor/agent"},
      {"", "Fix", " x ", " x "},
  };
  for (const auto& c : cases) {
    SessionSpec spec{c.id, c.name, "claude", "app", profiles_["claude"], c.branch, true, std::nullopt};
    auto made = supervisor_->create_session(spec);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    if (c.id.empty()) {
      // Generated ids are 12 lowercase hex digits; a given id is taken over as it stands.
      EXPECT_EQ(made->spec.id.size(), 12u);
      EXPECT_TRUE(is_lower_hex(made->spec.id)) << made->spec.id;
    } else {
      EXPECT_EQ(made->spec.id, c.id);
    }
    EXPECT_EQ(made->spec.branch, c.want_branch) << c.name;
    EXPECT_EQ(made->status, SessionStatus::stopped);
    EXPECT_EQ(record(made->spec.id), *made);
  }
  // The table's put writes the store without going through set_status. The wait of 50 ms gives a
  // stray event time to show up.
  EXPECT_TRUE(events(50ms).empty()) << "creating a session sends no event";
}

// Three creations leave two sessions. The stored list goes from same, other to other, same,
// because put erases the old spec and appends the new one instead of overwriting it in its place.
TEST_F(SessionTest, CreateWithAnExistingIdReplacesRecordAndStoredSpec) {
  start_with_project();
  new_session("first", false, "same");
  new_session("other", false, "other");
  new_session("second", false, "same");
  ASSERT_EQ(supervisor_->sessions().size(), 2u);
  EXPECT_EQ(record("same").spec.name, "second");
  const SessionStore stored = read_session_store(data_ / "sessions.json");
  ASSERT_EQ(stored.sessions.size(), 2u);
  EXPECT_EQ(stored.sessions[0].id, "other");
  EXPECT_EQ(stored.sessions[1].name, "second") << "the new spec stands last";
}

TEST_F(SessionTest, CreateSessionRefusals) {
  start_with_project();
  const auto codex_profile = profiles_["codex"];
  struct Case {
    SessionSpec spec;
    std::string error;
  };
  // Several cases are wrong in more than one way, and the expected message shows which check comes
  // first: name, provider, profile, the profile's provider, project, id. The second case has a bad
  // provider and project too, yet is refused for its name, since trim also drops the no-break
  // space. The 65 letters are one more than the limit.
  const Case cases[] = {
      // A name of blanks would give the agent's brain server no name, and the agent no brain tools.
      {{"", "", "claude", "app", profiles_["claude"], "", true, {}}, "agent name is empty"},
      {{"", " \t\u00a0 ", "nope", "missing", codex_profile, "", true, {}}, "agent name is empty"},
      {{"", "n", "nope", "app", codex_profile, "", true, {}}, "provider nope is not available"},
      {{"", "n", "claude", "app", "claude-00000000", "", true, {}}, "profile claude-00000000 not found"},
      // The profile is checked before the project, which does not exist either.
      {{"", "n", "claude", "missing", codex_profile, "", true, {}}, "that sign-in profile belongs to another provider"},
      {{"", "n", "claude", "missing", profiles_["claude"], "", true, {}}, "project missing not found"},
      {{"../../escape", "n", "claude", "app", profiles_["claude"], "", true, {}},
       "a session id is 1 to 64 letters, digits, \"-\" or \"_\""},
      {{std::string(65, 'a'), "n", "claude", "app", profiles_["claude"], "", true, {}},
       "a session id is 1 to 64 letters, digits, \"-\" or \"_\""},
  };
  for (const auto& c : cases) {
    auto made = supervisor_->create_session(c.spec);
    ASSERT_FALSE(made.has_value()) << c.error;
    EXPECT_EQ(made.error().message(), c.error);
  }
  EXPECT_TRUE(supervisor_->sessions().empty());
  // Each refusal comes before put, so the store file was not even created. The id "../../escape"
  // would have led two levels up from the sessions folder.
  EXPECT_FALSE(fs::exists(data_ / "sessions.json"));
  EXPECT_FALSE(fs::exists(root_ / "escape"));
}

// When sessions.json cannot be written, creating, replacing and deleting a session fail with the
// file system's error, and the sessions stay as they were, in memory and on disk.
TEST_F(SessionTest, UnwritableSessionsFileFailsTheChangeAndKeepsTheSessions) {
  start_with_project();
  const SessionRecord kept = new_session("kept", false, "kept1");
  // Gives the session a folder on disk, so that the failed deletion can be seen to leave it there.
  fs::create_directories(data_ / "sessions" / "kept1");
  events();
  // Set aside rather than removed: it is put back below to show that later writes carry on from
  // the same list.
  fs::rename(data_ / "sessions.json", data_ / "sessions.json.good");
  fs::create_directories(data_ / "sessions.json" / "blocker");  // a folder where the file belongs
  const std::string refusal = "Is a directory";

  SessionSpec fresh = kept.spec;
  fresh.id = "fresh1";
  fresh.name = "fresh";
  SessionSpec replacement = kept.spec;
  replacement.name = "replacement";
  // The first spec is a plain insertion, the second replaces "kept1". Both change the list in
  // memory before the write fails, so both depend on put restoring it.
  for (const SessionSpec& spec : {fresh, replacement}) {
    SCOPED_TRACE(spec.name);
    const auto made = supervisor_->create_session(spec);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message(), refusal);
  }
  // The deletion fails at the table's remove, which comes before the session's folder is removed
  // and before SessionRemoved is sent. That is why the folder is still there below and no such
  // event turns up.
  auto deleted = run(supervisor_->delete_session("kept1", false));
  ASSERT_TRUE(deleted.has_value());
  ASSERT_FALSE(deleted->has_value());
  EXPECT_EQ(deleted->error().message(), refusal);

  const auto sessions = supervisor_->sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].spec, kept.spec);
  EXPECT_TRUE(fs::exists(data_ / "sessions" / "kept1"));
  for (const auto& event : events()) EXPECT_FALSE(event.get_if<SupervisorEvent::SessionRemoved>());

  // Once the file can be written again, the list written is the one kept.
  fs::remove_all(data_ / "sessions.json");
  fs::rename(data_ / "sessions.json.good", data_ / "sessions.json");
  // This write puts out the whole list held in memory. Had one of the failed changes not been
  // undone, the file would now show "replacement" in place of "kept", or miss "kept1".
  ASSERT_TRUE(supervisor_->create_session(fresh).has_value());
  const SessionStore written = read_session_store(data_ / "sessions.json");
  ASSERT_EQ(written.sessions.size(), 2u);
  EXPECT_EQ(written.sessions[0], kept.spec);
  EXPECT_EQ(written.sessions[1].id, "fresh1");
}

TEST_F(SessionTest, StartOutcomes) {
  struct Case {
    std::string name;
    ProfileStatus profile;
    std::optional<std::string> start_error;
    bool use_worktree;
    SessionStatus status;
    std::string detail;
    std::string error;
  };
  // The first four cases end at start_refusal, before a working folder or hook token exists. The
  // last one passes the sign-in and fails in the adapter's own start, after the hook registration
  // was made. For a headless start the error state is shown in its debug form, hence the quoted
  // message inside `Error { ... }`.
  const Case cases[] = {
      {"signed out",
       ProfileStatus::signed_out(),
       {},
       false,
       SessionStatus::sign_in_required,
       "Sign in to profile \u201cme\u201d first.",
       "profile is signed out"},
      {"unsupported",
       ProfileStatus::unsupported("no sign-in here"),
       {},
       false,
       SessionStatus::unsupported,
       "no sign-in here",
       "no sign-in here"},
      {"error",
       ProfileStatus::error("boom \"x\""),
       {},
       false,
       SessionStatus::failed,
       R"(Error { message: "boom \"x\"" })",
       R"(Error { message: "boom \"x\"" })"},
      {"unknown", ProfileStatus::unknown(), {}, false, SessionStatus::failed, "Unknown", "Unknown"},
      {"adapter", ProfileStatus::signed_in("oauth", {}), "agent would not start", false, SessionStatus::failed,
       "agent would not start", "agent would not start"},
  };
  for (const auto& c : cases) {
    // The cases share one test body, so the fixture is rebuilt by hand to give each of them a
    // fresh supervisor and data folder.
    TearDown();
    SetUp();
    start_with_project();
    claude().set_status(c.profile);
    claude().set_start_error(c.start_error);
    const auto session = new_session("s", c.use_worktree);
    auto started = run(supervisor_->start_session(session.spec.id));
    ASSERT_TRUE(started && !started->has_value()) << c.name;
    EXPECT_EQ(started->error().message(), c.error) << c.name;
    EXPECT_EQ(record(session.spec.id).status, c.status) << c.name;
    EXPECT_EQ(record(session.spec.id).detail, c.detail) << c.name;
    EXPECT_FALSE(supervisor_->is_running(session.spec.id)) << c.name;
    // Which token is sent makes no difference: an unregistered session answers 404, while a
    // leftover registration would answer 403 to this one. In the "adapter" case it shows that the
    // failed start took its registration back.
    EXPECT_EQ(notice_status(session.spec.id, std::string(64, 'a')), 404) << c.name << ": no hook registration left";
  }
}

TEST_F(SessionTest, WorktreeFailureMarksTheSessionFailed) {
  start_with_project();
  const auto session = new_session("s", true);
  // A plain folder where the worktree belongs: git refuses to add a worktree there.
  const fs::path folder = supervisor_->worktree_path(session.spec, project_).value();
  fs::create_directories(folder);
  // The file matters, because git accepts an existing empty folder as the place for a new
  // worktree.
  std::ofstream(folder / "file") << "x";
  auto started = run(supervisor_->start_session(session.spec.id));
  ASSERT_TRUE(started && !started->has_value());
  EXPECT_TRUE(started->error().message().starts_with("git worktree add ")) << started->error().message();
  EXPECT_NE(started->error().message().find("already exists"), std::string::npos) << started->error().message();
  EXPECT_EQ(record(session.spec.id).status, SessionStatus::failed);
  EXPECT_EQ(record(session.spec.id).detail, started->error().message());
  // The start gives up at the working folder, before the adapter is called and before a hook token
  // is registered, so there is no launch and the notice gets 404.
  EXPECT_TRUE(claude().launches().empty());
  EXPECT_EQ(notice_status(session.spec.id, std::string(64, 'a')), 404);
}

TEST_F(SessionTest, StartHandsTheAdapterItsLaunchAndRegistersItsToken) {
  start_with_project();
  const auto session = new_session("Fix", true, "abcdef123456");
  const auto started = start_run(session.spec.id);
  EXPECT_TRUE(started.status == SessionStatus::starting || started.status == SessionStatus::idle);
  // The folder sits under the project's id and is named after the session: "Fix" becomes "fix",
  // followed by the first six characters of the id, "abcdef".
  const fs::path worktree = data_ / "worktrees" / "app" / "fix-abcdef";
  EXPECT_EQ(started.cwd, worktree);
  EXPECT_EQ(started.pid, 4242u);
  const auto launches = claude().launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].cwd, worktree);
  EXPECT_EQ(launches[0].session_dir, data_ / "sessions" / "abcdef123456");
  EXPECT_EQ(launches[0].hook_base, "http://127.0.0.1:" + std::to_string(supervisor_->hooks().port()));
  EXPECT_EQ(launches[0].hook_token.size(), 64u);
  EXPECT_TRUE(is_lower_hex(launches[0].hook_token));
  // Shows that the token handed to the agent is the one the hook server knows for this session.
  EXPECT_EQ(notice_status("abcdef123456", launches[0].hook_token), 200);

  const auto got = statuses("abcdef123456");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], (SupervisorEvent::Status{"abcdef123456", SessionStatus::starting, "Checking sign-in"}));
  // The second start fails to get a reservation, which comes before it could claim the record or
  // set "Checking sign-in".
  auto again = run(supervisor_->start_session("abcdef123456"));
  ASSERT_TRUE(again && !again->has_value());
  EXPECT_EQ(again->error().message(), "session is already running");
  EXPECT_EQ(record("abcdef123456").status, SessionStatus::starting) << "a refused start leaves the status alone";
}

TEST_F(SessionTest, StartWithoutWorktreeUsesTheStoredRepositoryPathUnchecked) {
  start_with_project();
  const auto session = new_session("s", false);
  // Removed after the session was created. Without a worktree the start passes the project's
  // stored path on and does not look whether it exists.
  fs::remove_all(project_.repo_path);
  const auto started = start_run(session.spec.id);
  EXPECT_EQ(started.cwd, fs::path(project_.repo_path));
}

TEST_F(SessionTest, ConcurrentStartsOfOneSessionStartOnce) {
  start_with_project();
  const auto session = new_session();
  // Holds the sign-in check open, so the first start stays waiting inside it with its reservation
  // taken.
  claude().close_checks();
  auto first = async::spawn(rt_, supervisor_->start_session(session.spec.id));
  // Once a check has been counted, the first start is known to hold the reservation. Without this
  // wait the second start might get there first and the test would hang on the closed check.
  ASSERT_TRUE(eventually([&] { return claude().checks() == 1; }));
  auto second = run(supervisor_->start_session(session.spec.id));
  ASSERT_TRUE(second && !second->has_value());
  EXPECT_EQ(second->error().message(), "session is already running");
  claude().open_checks();
  auto done = first.join_blocking();
  ASSERT_TRUE(done && done->has_value());
  EXPECT_EQ(claude().launches().size(), 1u);
}

TEST_F(SessionTest, RunEnds) {
  struct Case {
    std::optional<std::int32_t> code;
    SessionStatus status;
    std::optional<std::string> detail;
  };
  // Code 0 reads `exited` and another code reads `failed`, both with the code as detail. An end
  // without a code counts as `exited` and leaves no detail.
  const Case cases[] = {
      {0, SessionStatus::exited, "exit code 0"},
      {-1, SessionStatus::failed, "exit code -1"},
      {std::nullopt, SessionStatus::exited, std::nullopt},
  };
  start_with_project();
  for (const auto& c : cases) {
    const auto session = new_session();
    const std::string& id = session.spec.id;
    start_run(id);
    // The supervisor is shared by the cases, so launches pile up and the last one belongs to this
    // run.
    const std::string token = claude().launches().back().hook_token;
    claude().end_run(id, c.code);
    ASSERT_TRUE(eventually([&] { return !supervisor_->is_running(id); }));
    // The run leaves the run table first and its record is updated after that. Waiting for the
    // closing output row makes the checks below safe from reading the record in between.
    ASSERT_TRUE(eventually([&] { return output_texts(id) == std::vector<std::string>{"Session ended."}; }));
    EXPECT_EQ(record(id).status, c.status);
    EXPECT_EQ(record(id).detail, c.detail);
    EXPECT_EQ(record(id).pid, std::nullopt);
    EXPECT_EQ(notice_status(id, token), 404) << "the hook registration ends with the run";
  }
}

TEST_F(SessionTest, StoppedRunStaysStopped) {
  start_with_project();
  // The run ends a little after the stop request, as an agent that shuts down does.
  claude().set_run({.honour_stop = true, .stop_code = 1, .pid = 1, .stop_delay = 20ms});
  const auto session = new_session();
  start_run(session.spec.id);
  // Clears the events of the start, so that the count below covers the stop alone.
  events(50ms);
  auto stopped = run(supervisor_->stop_session(session.spec.id));
  ASSERT_TRUE(stopped && stopped->has_value());
  EXPECT_FALSE(supervisor_->is_running(session.spec.id)) << "the stop waits for the run to end";
  ASSERT_TRUE(eventually([&] { return output_texts(session.spec.id) == std::vector<std::string>{"Session ended."}; }));
  // The run ends with code 1, which would read `failed` with "exit code 1" if end_run did not
  // leave a stopped session as it is.
  EXPECT_EQ(record(session.spec.id).status, SessionStatus::stopped);
  EXPECT_EQ(record(session.spec.id).detail, std::nullopt);
  const auto got = statuses(session.spec.id);
  // The one event comes from stop_run. The end of the run finds the session stopped and returns
  // before it would send another.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, SessionStatus::stopped);

  auto again = run(supervisor_->stop_session(session.spec.id));
  ASSERT_TRUE(again && !again->has_value());
  EXPECT_EQ(again->error().message(), "session is not running");
}

TEST_F(SessionTest, SendInput) {
  start_with_project();
  const auto session = new_session();
  // Blank text is dropped before the run is looked up, so it succeeds even though this session is
  // not running; "hi" gets as far as the lookup and is refused.
  EXPECT_TRUE(supervisor_->send_input(session.spec.id, " \n\t ").has_value()) << "blank text is dropped";
  EXPECT_EQ(supervisor_->send_input(session.spec.id, "hi").error().message(), "session is not running");
  start_run(session.spec.id);
  EXPECT_TRUE(supervisor_->send_input(session.spec.id, "  hi  ").has_value());
}

TEST_F(SessionTest, StopThatIsIgnoredReturnsAfterTheWaitAndTheRunStaysRegistered) {
  // Has to be set before start_with_project() creates the supervisor. Five rounds of 10 ms let the
  // stop give up after about 50 ms.
  config_.stop_wait = {5, 10ms};
  start_with_project();
  claude().set_run({.honour_stop = false});
  const auto session = new_session();
  start_run(session.spec.id);
  auto stopped = run(supervisor_->stop_session(session.spec.id));
  ASSERT_TRUE(stopped && stopped->has_value());
  // The record and the run table differ on purpose here: the session reads `stopped` at once, but
  // the entry stays until the agent really ends. While it stays, a restart cannot get a
  // reservation.
  EXPECT_TRUE(supervisor_->is_running(session.spec.id));
  EXPECT_EQ(record(session.spec.id).status, SessionStatus::stopped);
  auto restart = run(supervisor_->start_session(session.spec.id));
  ASSERT_TRUE(restart && !restart->has_value());
  EXPECT_EQ(restart->error().message(), "session is already running");
}

TEST_F(SessionTest, LateEndOfAnOldRunLeavesTheNewRunAlone) {
  start_with_project();
  const auto session = new_session();
  const std::string& id = session.spec.id;
  start_run(id);  // the first start of this supervisor: generation 1
  ASSERT_TRUE(run(supervisor_->stop_session(id)).value().has_value());
  ASSERT_FALSE(supervisor_->is_running(id));
  start_run(id);  // generation 2
  // Set by hand to a status that the end of a run does not produce, so an overwrite by the old run
  // would be visible.
  supervisor_->set_status(id, SessionStatus::running, std::nullopt);
  const std::string token = claude().launches().back().hook_token;
  events(50ms);

  // The old run's end arrives only now.
  supervisor_->on_session_exit(id, 1, 3);
  // The record's owner is 2, so the end of generation 1 changes nothing: end_run returns at 2 > 1
  // before it clears the process id, and code 3 is not recorded as a failure. The current run's
  // token stays registered as well.
  EXPECT_TRUE(supervisor_->is_running(id));
  EXPECT_EQ(record(id).status, SessionStatus::running);
  EXPECT_EQ(record(id).pid, 4242u);
  EXPECT_EQ(notice_status(id, token), 200) << "the new run's hook registration stays";
  EXPECT_TRUE(statuses(id, 50ms).empty());

  // The new run's own end still does its bookkeeping.
  claude().end_run(id, 0);
  // The run leaves the table a moment before its record is written: wait for both.
  ASSERT_TRUE(eventually([&] { return !supervisor_->is_running(id) && record(id).status == SessionStatus::exited; }));
  EXPECT_EQ(notice_status(id, token), 404);
}

TEST_F(SessionTest, DeleteSessionThatNeverRan) {
  start_with_project();
  const auto session = new_session("s", true);
  // The nested folder makes sure the session's folder is removed with its contents.
  fs::create_directories(data_ / "sessions" / session.spec.id / "inner");
  auto deleted = run(supervisor_->delete_session(session.spec.id, true));
  ASSERT_TRUE(deleted && deleted->has_value());
  // Removal of the worktree was asked for although none was made; that leaves no note.
  EXPECT_EQ(**deleted, std::nullopt);
  EXPECT_TRUE(supervisor_->sessions().empty());
  EXPECT_TRUE(read_session_store(data_ / "sessions.json").sessions.empty());
  EXPECT_FALSE(fs::exists(data_ / "sessions" / session.spec.id));
  const auto got = events();
  // Deleting also tries to stop the session, but with no run there is nothing to stop, so no
  // Status event precedes SessionRemoved.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].get_if<SupervisorEvent::SessionRemoved>()->session_id, session.spec.id);

  auto unknown = run(supervisor_->delete_session("nobody", false));
  ASSERT_TRUE(unknown && !unknown->has_value());
  EXPECT_EQ(unknown->error().message(), "no such agent");
}

TEST_F(SessionTest, DeleteKeepsADirtyWorktreeAndSaysSo) {
  start_with_project();
  const auto session = new_session("s", true);
  start_run(session.spec.id);
  const fs::path worktree = *record(session.spec.id).cwd;
  // An untracked file is enough for git to refuse to remove a worktree when it is not forced.
  std::ofstream(worktree / "scratch.txt") << "unsaved";
  auto deleted = run(supervisor_->delete_session(session.spec.id, true));
  ASSERT_TRUE(deleted && deleted->has_value());
  // The deletion as a whole succeeds, and the refusal comes back as a note. The record was removed
  // from the store before git was asked, so the session is gone while its worktree stays.
  ASSERT_TRUE(deleted->value().has_value());
  EXPECT_TRUE(deleted->value()->starts_with("The worktree at " + worktree.string() + " was kept: git worktree remove"))
      << *deleted->value();
  EXPECT_TRUE(fs::exists(worktree / "scratch.txt"));
  EXPECT_TRUE(supervisor_->sessions().empty());
  EXPECT_FALSE(supervisor_->is_running(session.spec.id)) << "the run was stopped";
}

TEST_F(SessionTest, DeleteProjectDeletesItsSessionsAndItsBrainRows) {
  start_with_project();
  const auto dirty = new_session("dirty", true);
  const auto clean = new_session("clean", true);
  // Makes the worktrees directly, without starting a run, so the deletion has folders to remove
  // but no agent to stop.
  for (const auto* s : {&dirty, &clean}) {
    auto made = supervisor_->prepare_worktree(s->spec, project_);
    ASSERT_TRUE(made.has_value()) << made.error().message();
  }
  std::ofstream(supervisor_->worktree_path(dirty.spec, project_).value() / "wip.txt") << "wip";
  ASSERT_TRUE(supervisor_->add_task("app", "a task", "").has_value());
  events(50ms);

  auto deleted = run(supervisor_->delete_project("app", true));
  ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "");
  // One note for two sessions: the dirty worktree is kept and reported, the clean one goes without
  // a word.
  ASSERT_EQ(deleted->value().size(), 1u);
  EXPECT_TRUE(
      deleted->value()[0].starts_with("The worktree at " + supervisor_->worktree_path(dirty.spec, project_)->string()));
  EXPECT_FALSE(fs::exists(supervisor_->worktree_path(clean.spec, project_).value()));
  EXPECT_TRUE(supervisor_->sessions().empty());
  EXPECT_FALSE(supervisor_->brain()->project("app").has_value());
  EXPECT_TRUE(fs::exists(project_.repo_path)) << "the repository stays";
  // Sessions are announced one by one, while the change to the brain is announced once for the
  // whole project. The events of add_task were cleared above and do not count here.
  int removed = 0, brain_changed = 0;
  for (const auto& e : events()) {
    removed += e.get_if<SupervisorEvent::SessionRemoved>() != nullptr;
    brain_changed += e.get_if<SupervisorEvent::BrainChanged>() != nullptr;
  }
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(brain_changed, 1);
}

TEST_F(SessionTest, DeleteUnknownProjectChangesNothing) {
  start_with_project();
  new_session();
  auto deleted = run(supervisor_->delete_project("nope", true));
  ASSERT_TRUE(deleted && !deleted->has_value());
  EXPECT_EQ(deleted->error().message(), "no such project");
  EXPECT_EQ(supervisor_->sessions().size(), 1u);
  // The unknown project is refused without touching the session of the existing one, and nothing
  // is sent to the page.
  EXPECT_TRUE(events(50ms).empty());
}

TEST_F(SessionTest, ShutdownStopsEveryRunAndClosesEveryTerminal) {
  start_with_project();
  const auto a = new_session("a");
  const auto b = new_session("b");
  // The delay of 50 ms makes the order visible: if the stops overlapped, both "stop" entries would
  // come before the first "end" in the log.
  claude().set_run({.honour_stop = true, .stop_code = 0, .pid = 1, .stop_delay = 50ms});
  start_run(a.spec.id);
  start_run(b.spec.id);
  TerminalSpec shell;
  shell.id = "shell-1";
  // Runs for 30 seconds, so the terminal is still open when shutdown begins and has to be closed
  // by it.
  shell.program = "/bin/sleep";
  shell.args = {"30"};
  ASSERT_TRUE(supervisor_->terminals().open(shell, [](TerminalEvent) {}).has_value());
  events(50ms);

  run(supervisor_->shutdown());
  EXPECT_FALSE(supervisor_->terminals().is_open("shell-1"));
  EXPECT_FALSE(supervisor_->is_running(a.spec.id));
  EXPECT_FALSE(supervisor_->is_running(b.spec.id));
  EXPECT_EQ(record(a.spec.id).status, SessionStatus::stopped);
  EXPECT_EQ(record(b.spec.id).status, SessionStatus::stopped);
  // One after another: each run takes a while to end, and the next stop waits for it.
  const auto log = claude().log();
  ASSERT_EQ(log.size(), 4u);
  // Cuts off "stop ", which is five characters, and leaves the session id. The ids are generated
  // and the order of the runs is not fixed, so the expected log is built from whichever was
  // stopped first.
  const std::string first = log[0].substr(5);
  const std::string second = first == a.spec.id ? b.spec.id : a.spec.id;
  EXPECT_EQ(log, (std::vector<std::string>{"stop " + first, "end " + first, "stop " + second, "end " + second}));
}

TEST_F(SessionTest, ShutdownWithNothingRunningReturnsAtOnce) {
  start_with_project();
  run(supervisor_->shutdown());
  // With no runs there is no stop_run call, and so no Status event either.
  EXPECT_TRUE(events(50ms).empty());
}

}  // namespace
}  // namespace vellicor::supervisor
