// A simulated Codex session run by the supervisor: sign-in check, start, an approval, stop.

#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>

#include <fstream>

#include "core/adapters/codex/test_support.h"
#include "core/adapters/providers.h"
#include "core/base/files.h"
#include "core/hooks/http_client.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::codex {

using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalState;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;

namespace {

using namespace std::chrono_literals;
using adapters::CodexAdapter;

// A supervisor with the simulated Codex provider, a project and a signed-in profile of it.
struct SupervisedCodex {
  // Builds the whole setup up to a created but not yet started session, so a test can still set
  // simulator variables before its first start. Each failed step throws, because gtest's ASSERT
  // macros cannot be used in a constructor. `timings` goes to the adapter, `stop_wait` to the
  // supervisor.
  explicit SupervisedCodex(supervisor::PollLimit stop_wait = {250, 20ms}, CodexTimings timings = {}) {
    SupervisorConfig config;
    config.data_dir = dir / "data";
    config.brain_mcp = "/usr/bin/false";
    config.adapters = {CodexAdapter::create_fake(fake_codex_program(), timings)};
    // Set before `create`, which takes the config by move; the folder is made first so that it
    // exists when the supervisor gets it.
    config.home_override = dir / "home";
    config.stop_wait = stop_wait;
    std::filesystem::create_directories(config.home_override);
    auto made = Supervisor::create(std::move(config), std::nullopt, rt.executor());
    if (!made) throw std::runtime_error(made.error());
    supervisor = *made;
    auto project = supervisor->create_project("App", dir.path());
    if (!project) throw std::runtime_error(project.error().message());
    auto profile = supervisor->add_profile("fake-codex", "me");
    if (!profile) throw std::runtime_error(profile.error().message());
    SessionSpec spec;
    spec.name = "Ada";
    spec.provider = "fake-codex";
    spec.project_id = project->id;
    spec.profile_id = profile->id;
    spec.initial_prompt = "hello";
    auto session = supervisor->create_session(spec);
    if (!session) throw std::runtime_error(session.error().message());
    id = session->spec.id;
  }
  // Runs before any member is destroyed, so the runtime can still carry the shutdown to its end.
  ~SupervisedCodex() { testing::block_on(rt, supervisor->shutdown()); }

  // Member order matters here: `rt` comes first and is therefore destroyed last, after the
  // supervisor that uses its executor. `dir` must precede `pid_file`, whose initialiser builds a
  // path from it, and both variables are set before the constructor body runs.
  async::Runtime rt{2};
  testing::ScratchDir dir;
  ScopedEnv account{"VELLICOR_FAKE_CODEX_ACCOUNT", R"({"planType":"plus","type":"chatgpt"})"};
  ScopedEnv pid_file{"VELLICOR_FAKE_CODEX_PID_FILE", (dir / "fake.pid").string()};
  std::shared_ptr<Supervisor> supervisor;
  std::string id;
};

// Walks one run through its whole life. The command approval is granted so that the turn moves on
// to a file change, which is left unanswered on purpose: the stop then has a waiting approval to
// clear.
TEST(CodexSupervisedSession, StartsAsksAndStops) {
  SupervisedCodex c;
  async::Runtime& rt = c.rt;
  testing::ScratchDir& dir = c.dir;
  const std::shared_ptr<Supervisor>& supervisor = c.supervisor;
  const std::string& id = c.id;

  auto started = testing::block_on(rt, supervisor->start_session(id));
  // Two results are nested: the outer one says whether the task ran to its end, the inner one
  // whether the start succeeded. The message reads the inner error just when the outer result
  // exists.
  ASSERT_TRUE(started && *started) << (started && !*started ? started->error().message() : "task failed");

  // The built-in turn asks to run a command first.
  auto pending = [&]() -> std::optional<Approval> {
    // Filters by session and state, so a resolved approval drops out and the next one asked for
    // takes its place.
    for (auto& a : supervisor->approvals()->list()) {
      if (a.request.session_id == id && a.state == ApprovalState::pending) return a;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return pending().has_value(); }, 10s));
  // An own copy, so `command.id` stays usable for `resolve` whatever happens to the registry's
  // entry.
  const Approval command = *pending();
  EXPECT_EQ(command.request.kind, ApprovalKind::command);
  EXPECT_EQ(command.request.requester.provider, "fake-codex");
  EXPECT_EQ(command.request.requester.project_name, "App");
  EXPECT_EQ(command.request.requester.profile_label, "me");
  ASSERT_TRUE(supervisor->approvals()->resolve(command.id, ApprovalDecision::approve()));
  // Between the two requests nothing may be pending; the empty optional then counts as "not yet"
  // and polling goes on.
  ASSERT_TRUE(eventually(
      [&] {
        auto next = pending();
        return next && next->request.kind == ApprovalKind::file_change;
      },
      10s));

  const auto rows = supervisor->output()->read(id, 0, 100).rows;
  ASSERT_FALSE(rows.empty());
  // Compares the fixed beginning alone, since the text after "in " is not part of the expectation.
  EXPECT_TRUE(rows.front().text.starts_with("Simulated: Codex (FAKE) thread started in ")) << rows.front().text;

  auto stopped = testing::block_on(rt, supervisor->stop_session(id));
  ASSERT_TRUE(stopped && *stopped);
  EXPECT_FALSE(pending().has_value());  // the waiting file change expired with the run
  std::ifstream in(dir / "fake.pid");
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
  // Kept in a named variable because `find_if` returns an iterator into it, which is still used
  // two lines below.
  const auto records = supervisor->sessions();
  const auto record = std::ranges::find_if(records, [&](const SessionRecord& r) { return r.spec.id == id; });
  ASSERT_NE(record, records.end());
  EXPECT_EQ(record->status, SessionStatus::stopped);
}

// A stop that arrives while the app-server floods the session with message pieces is never lost:
// when the stop answers, the app-server has ended, round after round.
TEST(CodexSupervisedSession, AStopDuringAFloodOfPiecesEndsTheAppServer) {
  // Opens a turn, then sends 4000 deltas for the same item. Each delta ends in an escaped line
  // feed, so that pieces can become rows of their own. The script closes with "hang" and sends no
  // turn completion, leaving the end of the run to the stop.
  std::string script = "send {\"method\":\"turn/started\",\"params\":{\"turn\":{\"id\":\"$TURN\"}}}\n";
  for (int i = 0; i < 4000; ++i) {
    script += "send {\"method\":\"item/agentMessage/delta\",\"params\":{\"delta\":\"piece " + std::to_string(i) +
              "\\n\",\"itemId\":\"m1\"}}\n";
  }
  script += "hang\n";
  SupervisedCodex c({150, 20ms});
  testing::write_file(c.dir / "flood.txt", script);
  // Set after the fixture is built but before the first start, and in force for all 20 rounds.
  ScopedEnv flood("VELLICOR_FAKE_CODEX_SCRIPT", (c.dir / "flood.txt").string());

  for (int round = 0; round < 20; ++round) {
    // The same session is started again each round, so rows are counted from a fresh baseline:
    // with 300 rows already there, the wait below needs a total above 350. Asking for one row is
    // enough, as `total` is what counts.
    const std::uint64_t rows_before = c.supervisor->output()->read(c.id, 0, 1).total;
    auto started = testing::block_on(c.rt, c.supervisor->start_session(c.id));
    ASSERT_TRUE(started && *started) << (started && !*started ? started->error().message() : "task failed");
    ASSERT_TRUE((*started)->pid.has_value());
    const auto pid = static_cast<pid_t>(*(*started)->pid);
    // Mid-stream: some pieces have become rows, most are still coming.
    ASSERT_TRUE(eventually([&] { return c.supervisor->output()->read(c.id, 0, 1).total > rows_before + 50; }, 10s));

    auto stopped = testing::block_on(c.rt, c.supervisor->stop_session(c.id));
    ASSERT_TRUE(stopped && *stopped);
    // Checked once, without `eventually`: the process must already be gone when the stop answers,
    // and polling would hide a late end.
    EXPECT_TRUE(process_ended(pid)) << "round " << round << ": the app-server outlived the stop";
    EXPECT_FALSE(c.supervisor->is_running(c.id)) << "round " << round;
    // After a failed check, ends the leftover process and waits for the session to settle, so that
    // the next round does not start on top of this one.
    if (!process_ended(pid)) ::kill(pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return !c.supervisor->is_running(c.id); }, 10s));
  }
}

// A deletion while the app-server never answers "thread/start" calls the start off instead of
// waiting for the request's time limit: it answers at once, the start answers "session not found",
// and nothing of the start is left.
TEST(CodexSupervisedSession, ADeletionCallsOffAStartWhoseThreadNeverStarts) {
  CodexTimings timings;
  timings.request_timeout = 60s;  // well past the deletion's bound, and a failing run still ends
  SupervisedCodex c({250, 20ms}, timings);
  const ScopedEnv silent("VELLICOR_FAKE_CODEX_SILENT", "thread/start");
  const auto log = c.dir / "fake.log";
  const ScopedEnv log_env("VELLICOR_FAKE_CODEX_LOG", log.string());
  // Takes the spec as the supervisor holds it. The worktree path has to be worked out now, because
  // the deletion removes the record it is derived from.
  SessionSpec spec;
  for (const auto& record : c.supervisor->sessions()) {
    if (record.spec.id == c.id) spec = record.spec;
  }
  const auto project = c.supervisor->brain()->project(spec.project_id);
  ASSERT_TRUE(project.has_value());
  const auto worktree = c.supervisor->worktree_path(spec, *project);
  ASSERT_TRUE(worktree.has_value());

  // Spawned rather than blocked on: this start stays open until the deletion calls it off, so
  // waiting here would hold up the test. Seeing the request in the log first makes sure the
  // deletion meets a start that is already waiting for its answer.
  auto start = async::spawn(c.rt, c.supervisor->start_session(c.id));
  // The app-server is up and holds "thread/start" unanswered.
  ASSERT_TRUE(
      eventually([&] { return read_file(log).value_or("").find("\"thread/start\"") != std::string::npos; }, 10s));
  auto deletion = async::spawn(c.rt, c.supervisor->delete_session(c.id, true));
  // The 15 s bound is what proves the point: a deletion that sat out the 60 s request timeout
  // would miss it.
  ASSERT_TRUE(deletion.wait_for(15s)) << "the deletion waited for the start";
  auto deleted = deletion.join_blocking();
  ASSERT_TRUE(deleted && deleted->has_value()) << (deleted ? deleted->error().message() : "no answer");
  ASSERT_TRUE(start.wait_for(15s));
  auto answer = start.join_blocking();
  ASSERT_TRUE(answer && !answer->has_value());
  EXPECT_EQ(answer->error().message(), "session not found");

  std::ifstream in(c.dir / "fake.pid");
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_TRUE(eventually([&] { return process_ended(pid); })) << "the app-server outlived the start";
  EXPECT_FALSE(c.supervisor->is_running(c.id));
  // The fixture created a single session, so an empty list means that its record is gone.
  EXPECT_TRUE(c.supervisor->sessions().empty());
  EXPECT_FALSE(std::filesystem::exists(*worktree));
  EXPECT_FALSE(std::filesystem::exists(c.dir / "data" / "sessions" / c.id));
  // Asks the hook server itself over HTTP, so a registration left behind by the cancelled start
  // would show as another status than 404.
  const auto notice = hooks::exchange(c.supervisor->hooks().port(),
                                      hooks::post_with_token("/agent/notice/" + c.id, std::string(64, 'a'), "{}"));
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->status, 404) << "no hook registration";
}

}  // namespace
}  // namespace vellicor::codex
