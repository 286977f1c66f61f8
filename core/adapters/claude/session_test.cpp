/*
 * Runs the simulator as a real child process and checks a session from its start to its end. The
 * fixture joins a real hook server, approvals registry, output log and status channel, all shared
 * with the session through the launch. A test sets the simulator's knobs, starts it, waits until
 * the expected rows, statuses or approvals show up, then sends a message or a stop and examines
 * the task's result. Rows, statuses and approvals arrive on separate paths, so most checks poll
 * instead of expecting them at once. Log and registry live as long as the test, so sessions
 * started one after another add to the same records.
 */
#include "core/adapters/claude/session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>

#include "core/adapters/claude/config_files.h"
#include "core/adapters/claude/test_support.h"
#include "core/adapters/providers.h"
#include "core/approvals/registry.h"
#include "core/base/files.h"
#include "core/base/ids.h"
#include "core/hooks/hook_server.h"
#include "core/hooks/http_client.h"
#include "core/output/output_log.h"
#include "core/testing/block_on.h"
#include "core/testing/processes.h"

namespace vellicor::claude {

using approvals::ApprovalRegistry;
using output::OutputLog;
using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalState;
using records::OutputKind;
using records::SessionStatus;

namespace {

using adapters::AdapterError;
using adapters::AdapterPtr;
using adapters::ClaudeAdapter;
using adapters::SessionHandle;
using adapters::SessionLaunch;
using proc::StatusReceiver;
using proc::StatusSender;
using proc::StatusUpdate;
using testing::block_on;
using testing::eventually;
using testing::process_ended;

// The task's result after a stop: it ended normally, without an exit code.
const std::optional<std::optional<std::int32_t>> kKilled(std::in_place, std::nullopt);

// Starting as a task of its own: the task runtime needs a result it can default-construct.
asio::awaitable<std::optional<std::expected<SessionHandle, AdapterError>>> start_task(AdapterPtr adapter,
                                                                                      SessionLaunch launch) {
  // `adapter` is taken by value, so the coroutine itself keeps the adapter alive while the start
  // is suspended; callers pass a temporary.
  auto started = co_await adapter->start_session(std::move(launch));
  co_return started;
}

// One headless session of the simulator, with the real hook server and approvals registry.
class ClaudeSession : public ::testing::Test {
 protected:
  ClaudeSession() {
    auto server = hooks::HookServer::start(approvals_, std::nullopt);
    // Throws because the fatal assertions of the test framework cannot be used in a constructor.
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    // The child's working folder has to exist before the process is started in it.
    std::filesystem::create_directories(s_.dir / "work");
  }

  // Builds the launch and also registers the session with the hook server. Id and token are the
  // same on each call, so a second call registers the same session again.
  SessionLaunch launch(std::optional<std::string> prompt) {
    SessionLaunch l{.spec = {},
                    .profile = s_.profile,
                    .project_name = "Shop",
                    .cwd = s_.dir / "work",
                    .session_dir = s_.dir / "sessions" / "a1b2c3d4e5f6",
                    .brain_mcp = "/opt/brenmoor/vellicor-brain-mcp",
                    .brain_db = s_.dir / "brain.sqlite",
                    .hook_base = server_->base_url(),
                    .hook_token = token_,
                    .status = status_tx_,
                    .approvals = approvals_,
                    .output = output_,
                    .events = std::nullopt};
    l.spec = sample_spec();
    l.spec.provider = "fake-claude";
    l.spec.initial_prompt = std::move(prompt);
    // The server has to know the session and its token before the simulator sends its first
    // permission request.
    server_->register_session("a1b2c3d4e5f6", {token_, "Fix the parser", "fake-claude", "proj-7", "Shop", "Work"});
    return l;
  }

  // The dereference removes the optional that `start_task` adds for the runtime; what remains is
  // the start's own outcome. A failure throws, since a function that returns a value cannot use a
  // fatal assertion.
  SessionHandle start(std::optional<std::string> prompt) {
    auto handle =
        *block_on(rt_, start_task(ClaudeAdapter::create_fake(fake_claude_program()), launch(std::move(prompt))))
             .value();
    if (!handle) throw std::runtime_error(handle.error().message());
    return std::move(*handle);
  }

  // Reads from the beginning and up to the log's own capacity of 1000, so the rows of earlier
  // sessions in the same test are included.
  std::vector<Row> rows() const {
    std::vector<Row> out;
    for (const auto& e : output_->read("a1b2c3d4e5f6", 0, 1000).rows) out.push_back({e.kind, e.text});
    return out;
  }
  std::size_t count(const Row& row) const {
    const auto all = rows();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), row));
  }
  bool has(const Row& row) const { return count(row) > 0; }

  // The statuses reported so far, repeats of the same status folded.
  std::vector<SessionStatus> statuses() {
    // Each call drains the channel and adds to `seen_`, so the result is the history since the
    // test began and the call can be repeated while polling. Reports of idle, running, running,
    // idle come back as idle, running, idle.
    while (auto update = status_rx_.try_recv()) {
      EXPECT_EQ(update->session_id, "a1b2c3d4e5f6");
      if (seen_.empty() || seen_.back() != update->status) seen_.push_back(update->status);
    }
    return seen_;
  }

  // Resolved and expired requests stay in the registry's list, so they can be counted after the
  // session is over.
  std::vector<Approval> approvals_in(ApprovalState state) const {
    std::vector<Approval> out;
    for (auto& a : approvals_->list()) {
      if (a.state == state) out.push_back(a);
    }
    return out;
  }

  // Each turn ends with this row, failed ones included, so counting it tells how many turns are
  // over.
  const Row kTurnFinished{OutputKind::system, "Turn finished. Waiting for you."};

  // Declared first and therefore destroyed last, after the server, the log and the channel ends.
  async::Runtime rt_{2};
  ClaudeScratch s_;
  std::string token_ = new_hook_token();
  std::shared_ptr<ApprovalRegistry> approvals_ = std::make_shared<ApprovalRegistry>(std::nullopt);
  std::unique_ptr<hooks::HookServer> server_;
  std::shared_ptr<OutputLog> output_ = std::make_shared<OutputLog>(std::nullopt, 1000);
  StatusSender status_tx_{nullptr};
  StatusReceiver status_rx_{nullptr};
  std::vector<SessionStatus> seen_;

  // The channel ends come as a pair, so the null members are replaced here. This runs before the
  // test body, and `launch` copies the sender only after that.
  void SetUp() override {
    auto [tx, rx] = async::unbounded_channel<StatusUpdate>();
    status_tx_ = std::move(tx);
    status_rx_ = std::move(rx);
  }
};

TEST_F(ClaudeSession, InitialPromptRunsATurnAndTheSettingsAreWritten) {
  // Both variables are set before the start, so the child would inherit them if the profile's
  // environment did not take them out.
  testing::ScopedEnv key("ANTHROPIC_API_KEY", "sk-should-not-leak");
  testing::ScopedEnv oauth("CLAUDE_CODE_OAUTH_TOKEN", "oauth-should-not-leak");
  auto handle = start("hello");
  ASSERT_TRUE(eventually([&] { return has(kTurnFinished); }, std::chrono::seconds(20)))
      << ::testing::PrintToString(rows());
  const std::string cwd = (s_.dir / "work").string();
  // The whole log is compared, which also fixes the order: the start row, then the prompt, and
  // only then what the simulator prints.
  EXPECT_EQ(rows(), (std::vector<Row>{{OutputKind::system, "Simulated: Claude (FAKE) started in " + cwd},
                                      {OutputKind::user, "hello"},
                                      {OutputKind::system, "Session ready fake-sonnet"},
                                      {OutputKind::agent, "Working on: hello"},
                                      {OutputKind::tool, "→ mcp__vellicor__brain_context  {}"},
                                      {OutputKind::tool, "← (simulated) no open tasks"},
                                      {OutputKind::agent, "Done."},
                                      kTurnFinished}));
  // The status follows the row it came with.
  const std::vector<SessionStatus> one_turn = {SessionStatus::idle, SessionStatus::running, SessionStatus::idle};
  EXPECT_TRUE(eventually([&] { return statuses() == one_turn; })) << ::testing::PrintToString(statuses());

  const auto dir = s_.dir / "sessions" / "a1b2c3d4e5f6";
  EXPECT_EQ(read_file(dir / "claude-settings.json").value_or(""),
            dump_pretty(permission_settings_json(server_->base_url() + "/claude/permission/a1b2c3d4e5f6")));
  // The session ran with a prompt and this launch has none, so equal texts also show that the
  // prompt does not get into the file.
  EXPECT_EQ(read_file(dir / "mcp.json").value_or(""),
            dump_pretty(mcp_config_json("/opt/brenmoor/vellicor-brain-mcp", s_.dir / "brain.sqlite",
                                        launch(std::nullopt).spec)));
  // The settings may name the variable but must not contain the token's value.
  EXPECT_EQ(read_file(dir / "claude-settings.json").value_or("").find(token_), std::string::npos);

  // The child's environment: the token and the profile's folders, no credentials.
  ASSERT_TRUE(handle.pid.has_value());
  // Linux keeps the environment a process was started with in this file, as entries that each end
  // in a zero byte. The simulator is still waiting for input here, so the file can be read.
  std::string environ = read_file("/proc/" + std::to_string(*handle.pid) + "/environ").value_or("");
  std::vector<std::string> vars;
  // For the entries "A=1" and "B=2" the text is 8 bytes long: the first zero byte is at 3, the
  // next entry starts at 4, its zero byte is at 7, and the position then reaches 8 and ends the
  // loop.
  for (std::size_t at = 0; at < environ.size();) {
    const auto end = environ.find('\0', at);
    vars.push_back(environ.substr(at, end - at));
    at = end == std::string::npos ? environ.size() : end + 1;
  }
  auto holds = [&](const std::string& entry) { return std::find(vars.begin(), vars.end(), entry) != vars.end(); };
  EXPECT_TRUE(holds("VELLICOR_HOOK_TOKEN=" + token_));
  EXPECT_TRUE(holds("CLAUDE_CONFIG_DIR=" + s_.config_dir().string()));
  EXPECT_TRUE(holds("ANTHROPIC_CONFIG_DIR=" + (s_.profile.dir / "anthropic").string()));
  // Entries are matched by prefix, so a credential variable fails the test whatever its value is.
  for (const auto& v : vars) {
    EXPECT_FALSE(v.starts_with("ANTHROPIC_API_KEY=") || v.starts_with("CLAUDE_CODE_OAUTH_TOKEN=")) << v;
  }

  // A later message runs another turn.
  ASSERT_TRUE(handle.input.send("and again"));
  // The row of the first turn is still in the log, so the end of the second turn makes two.
  ASSERT_TRUE(eventually([&] { return count(kTurnFinished) == 2; }, std::chrono::seconds(20)));
  const std::vector<SessionStatus> two_turns = {SessionStatus::idle, SessionStatus::running, SessionStatus::idle,
                                                SessionStatus::running, SessionStatus::idle};
  EXPECT_TRUE(eventually([&] { return statuses() == two_turns; })) << ::testing::PrintToString(statuses());
  handle.stop.send(true);
  EXPECT_EQ(handle.task.join_blocking(), kKilled);
}

TEST_F(ClaudeSession, PermissionRoadDenyAndARefusedToken) {
  // The knobs are set before the start, because a running simulator does not pick up later changes
  // to them.
  s_.script({{"VELLICOR_FAKE_TOOL", "rm -rf build"}});
  auto handle = start("clean up");
  ASSERT_TRUE(eventually([&] { return approvals_in(ApprovalState::pending).size() == 1; }, std::chrono::seconds(20)));
  // A copy, whose id is used below to answer the request.
  const Approval asked = approvals_in(ApprovalState::pending)[0];
  EXPECT_EQ(asked.request.kind, ApprovalKind::command);
  EXPECT_EQ(asked.request.title, "Bash");
  EXPECT_EQ(asked.request.action, "rm -rf build");
  EXPECT_EQ(asked.request.session_id, "a1b2c3d4e5f6");
  EXPECT_EQ(asked.request.reason, "Simulated command");
  // The tool row comes through the output stream and the request through the hook server: either may be first.
  EXPECT_TRUE(eventually([&] {
    return has({OutputKind::tool, "→ Bash  rm -rf build"});
  })) << ::testing::PrintToString(rows());
  // The turn is held up by the open request and not finished, so the last status has to stay at
  // running.
  EXPECT_TRUE(eventually([&] {
    const auto seen = statuses();
    return !seen.empty() && seen.back() == SessionStatus::running;
  })) << ::testing::PrintToString(statuses());

  // The answer releases the waiting hook request. The simulator shows the refusal as an error row
  // and then finishes its turn normally.
  ASSERT_TRUE(approvals_->resolve(asked.id, ApprovalDecision::deny()).has_value());
  ASSERT_TRUE(eventually([&] { return has(kTurnFinished); }, std::chrono::seconds(20)));
  EXPECT_TRUE(has({OutputKind::error, "← The user denied this request in Vellicor."}));

  // Without the token among the variables it may use, the simulator sends an empty token header.
  const auto settings_path = s_.dir / "sessions" / "a1b2c3d4e5f6" / "claude-settings.json";
  auto settings = parse_strict(read_file(settings_path).value());
  ASSERT_TRUE(settings.has_value());
  (*settings)["hooks"]["PermissionRequest"][0]["hooks"][0]["allowedEnvVars"] = Json::array();
  // The simulator is still running, so the 403 expected below depends on its reading this file
  // again for the next turn.
  testing::write_file(settings_path, dump_pretty(*settings));
  ASSERT_TRUE(handle.input.send("once more"));
  ASSERT_TRUE(eventually([&] { return count(kTurnFinished) == 2; }, std::chrono::seconds(20)));
  EXPECT_TRUE(has({OutputKind::error, "← Permission hook failed: HTTP 403"}));
  // The refused request was never registered; the one entry is the request denied in the first
  // turn.
  EXPECT_EQ(approvals_->list().size(), 1u);
  handle.stop.send(true);
  handle.task.join_blocking();
}

TEST_F(ClaudeSession, StopMidTurnKillsTheGroupAndExpiresApprovals) {
  const auto grandchild_file = s_.dir / "grandchild.pid";
  // The tool holds the turn at a permission request, the child gives the process group a second
  // member, and with SIGTERM ignored a mere request to terminate would not end the simulator.
  s_.script({{"VELLICOR_FAKE_TOOL", "make"},
             {"VELLICOR_FAKE_SPAWN_CHILD", grandchild_file.string()},
             {"VELLICOR_FAKE_IGNORE_SIGTERM", "1"}});
  auto handle = start("build it");
  ASSERT_TRUE(eventually([&] { return approvals_in(ApprovalState::pending).size() == 1; }, std::chrono::seconds(20)));
  // A second request of the session, held open by the server like the simulator's own.
  auto held = std::async(std::launch::async, [&] {
    return hooks::exchange(
        server_->port(),
        hooks::post_with_token(
            "/claude/permission/a1b2c3d4e5f6", token_,
            R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"}})"),
        std::chrono::seconds(30));
  });
  ASSERT_TRUE(eventually([&] { return approvals_in(ApprovalState::pending).size() == 2; }, std::chrono::seconds(20)));
  pid_t grandchild = 0;
  // The file may not exist yet or still be empty. Reading then fails and the next poll opens it
  // again.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(grandchild_file);
    return static_cast<bool>(in >> grandchild) && grandchild > 0;
  }));
  const auto pid = static_cast<pid_t>(handle.pid.value());
  // Both are shown to be alive first; otherwise the check at the end would also pass for processes
  // that had never run.
  EXPECT_FALSE(process_ended(pid));
  EXPECT_FALSE(process_ended(grandchild));

  handle.stop.send(true);
  EXPECT_EQ(handle.task.join_blocking(), kKilled);
  // Checked without polling: the approvals have to be expired by the time the task has its result.
  EXPECT_TRUE(approvals_in(ApprovalState::pending).empty());
  EXPECT_EQ(approvals_in(ApprovalState::expired).size(), 2u);
  // The held request gets a proper answer, a denial with status 200, and not a dropped connection.
  auto reply = held.get();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(
      reply->body,
      R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The session was stopped before a decision."},"hookEventName":"PermissionRequest"}})");
  // Polled, because the grandchild is not a child of this process and is cleaned up elsewhere,
  // possibly a little later.
  EXPECT_TRUE(eventually([&] { return process_ended(pid) && process_ended(grandchild); }));
}

// A stop sent at the same moment as a message is never lost, also when the agent then stays
// silent: after a turn that printed one line and hangs, and while a permission request waits for
// the user. Round after round, the task ends and the process is gone when the stop is answered.
TEST_F(ClaudeSession, AStopBesideAQueuedMessageEndsASilentAgent) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> knobs;
    std::function<bool()> silent;  // the agent has nothing more to say
  };
  const std::vector<Case> cases = {
      {"one line, then silence",
       {{"VELLICOR_FAKE_TURN", "hang"}},
       [&] {
         return has({OutputKind::agent, "Working on: go"});
       }},
      {"a pending permission request",
       {{"VELLICOR_FAKE_TOOL", "make"}},
       [&] { return !approvals_in(ApprovalState::pending).empty(); }},
  };
  for (const Case& c : cases) {
    s_.script(c.knobs);
    // Whether message and stop are seen together depends on timing, so a single round could pass
    // by luck.
    for (int round = 0; round < 20; ++round) {
      auto handle = start("go");
      const auto pid = static_cast<pid_t>(handle.pid.value());
      ASSERT_TRUE(eventually(c.silent, std::chrono::seconds(20))) << c.name;

      // The stop follows without any wait in between, so that both can be pending when the
      // session's task next looks.
      ASSERT_TRUE(handle.input.send("one more thing"));
      handle.stop.send(true);
      // The wait is limited, so a lost stop shows up as a failure with its round number instead of
      // hanging at the join below.
      const bool ended = handle.task.wait_for(std::chrono::seconds(5));
      EXPECT_TRUE(ended) << c.name << ", round " << round << ": the stop was lost";
      if (!ended) ::kill(pid, SIGKILL);  // let the task end so the next round can run
      EXPECT_EQ(handle.task.join_blocking(), kKilled) << c.name << ", round " << round;
      EXPECT_TRUE(process_ended(pid)) << c.name << ", round " << round;
      // A request left pending would also satisfy the next round's wait for silence before its own
      // agent had asked anything.
      EXPECT_TRUE(approvals_in(ApprovalState::pending).empty()) << c.name << ", round " << round;
    }
  }
}

TEST_F(ClaudeSession, DroppedSendersEndTheSession) {
  // Without a prompt no turn is started, so the simulator only reports that it is ready and then
  // waits for input.
  auto handle = start(std::nullopt);
  const auto pid = static_cast<pid_t>(handle.pid.value());
  ASSERT_TRUE(eventually(
      [&] {
        return has({OutputKind::system, "Session ready fake-sonnet"});
      },
      std::chrono::seconds(20)));
  { auto input = std::move(handle.input); }
  { auto stop = std::move(handle.stop); }
  // Each sender was moved into a block of its own and destroyed there. Nobody can send a stop any
  // more, and the session has to end just as if one had been sent.
  EXPECT_EQ(handle.task.join_blocking(), kKilled);
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
}

TEST_F(ClaudeSession, ErrorLinesFailedTurnsAndTheExitCode) {
  s_.script({{"VELLICOR_FAKE_STDERR", "warming up"}});
  auto handle = start(std::nullopt);
  ASSERT_TRUE(eventually([&] { return has({OutputKind::error, "warming up"}); }, std::chrono::seconds(20)));

  s_.script({{"VELLICOR_FAKE_TURN", "invalid-utf8"}});  // read by the next simulator only
  ASSERT_TRUE(handle.input.send("go"));
  ASSERT_TRUE(eventually([&] { return has(kTurnFinished); }, std::chrono::seconds(20)));
  handle.stop.send(true);
  handle.task.join_blocking();

  // A fresh simulator with the new script: invalid bytes are shown, a failed turn ends idle, and
  // the task's result is the exit code.
  s_.script({{"VELLICOR_FAKE_TURN", "invalid-utf8"}});
  auto second = start("first");
  // The log still holds the finished turn of the first simulator, so the first turn of this one
  // makes two.
  ASSERT_TRUE(eventually([&] { return count(kTurnFinished) == 2; }, std::chrono::seconds(20)));
  // EF BF BD is the UTF-8 form of the replacement character U+FFFD. The agent's text has two of
  // them in place of the invalid bytes.
  EXPECT_TRUE(has({OutputKind::agent, "raw \xEF\xBF\xBD\xEF\xBF\xBD bytes"}));
  // Standard error is a pipe of its own, read on its own: its line may come after the turn's end.
  EXPECT_TRUE(eventually([&] { return has({OutputKind::error, "stderr \xEF\xBF\xBD bytes"}); }));
  second.stop.send(true);
  second.task.join_blocking();

  s_.script({{"VELLICOR_FAKE_TURN", "fail"}});
  auto third = start("will fail");
  // A failed turn still ends with the usual closing row, the third one in this log.
  ASSERT_TRUE(eventually([&] { return count(kTurnFinished) == 3; }, std::chrono::seconds(20)));
  EXPECT_TRUE(has({OutputKind::error, "Simulated turn failure."}));
  // The status travels through its own channel and may come after the row, hence the polling.
  EXPECT_TRUE(eventually([&] { return statuses().back() == SessionStatus::idle; }));
  third.stop.send(true);
  third.task.join_blocking();

  s_.script({{"VELLICOR_FAKE_TURN", "exit:3"}});
  auto fourth = start("bye");
  // No stop is sent here: the process ends by itself. The outer optional says that the task
  // finished and the inner one holds the exit code 3, where a stopped session has none.
  EXPECT_EQ(fourth.task.join_blocking(), std::optional<std::optional<std::int32_t>>(std::in_place, 3));
}

TEST_F(ClaudeSession, AFailedStartReportsNothing) {
  // The program's path does not exist, so the id check and both file writes succeed and the spawn
  // is the step that fails.
  auto handle =
      *block_on(rt_, start_task(ClaudeAdapter::create_fake(s_.dir / "no-such-fake-claude"), launch("hello"))).value();
  ASSERT_FALSE(handle.has_value());
  EXPECT_FALSE(handle.error().message().empty());
  // The launch carries the prompt "hello", but it must not appear as a row when no process took
  // it.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(statuses().empty());
  // The files are written before the spawn and are not removed when it fails.
  EXPECT_TRUE(std::filesystem::exists(s_.dir / "sessions" / "a1b2c3d4e5f6" / "claude-settings.json"));
  EXPECT_TRUE(std::filesystem::exists(s_.dir / "sessions" / "a1b2c3d4e5f6" / "mcp.json"));
}

}  // namespace
}  // namespace vellicor::claude
