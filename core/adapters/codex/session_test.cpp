/*
 * Runs whole Codex sessions against a fake app-server and checks what comes out of them. A
 * SessionRig passes the fake its script through the environment, starts one session and then looks
 * at four places: the output log's rows, the status channel, the approval registry and the lines
 * the fake received. The session runs on the rig's own runtime, so a test waits with `eventually`
 * for the last effect it needs before it compares anything exactly. Most tests end through
 * stop_and_join, which also tells a failed session task from one without an exit code.
 */
#include "core/adapters/codex/session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/adapters/codex/test_support.h"
#include "core/adapters/providers.h"

namespace vellicor::codex {

using approvals::ApprovalRegistry;
using output::OutputLog;
using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalRequest;
using records::ApprovalState;
using records::OutputKind;
using records::SessionStatus;

namespace {

using namespace std::chrono_literals;
using adapters::AdapterError;
using adapters::agent_guidance;
using adapters::CodexAdapter;
using adapters::SessionHandle;
using adapters::SessionLaunch;
using proc::StatusReceiver;
using proc::StatusSender;
using proc::StatusUpdate;

using Started = std::expected<SessionHandle, AdapterError>;

// A handle cannot be made empty, so the task hands it over wrapped.
asio::awaitable<std::optional<Started>> start_wrapped(std::shared_ptr<CodexAdapter> adapter, SessionLaunch launch) {
  // The launch is moved into the adapter, so it serves for one start. A failed start travels
  // inside the optional as an ordinary value, which leaves the optional filled on both paths.
  Started started = co_await adapter->start_session(std::move(launch));
  co_return std::optional<Started>(std::move(started));
}

// One headless fake-codex session with its output log, approvals and status channel.
struct SessionRig {
  // With an empty script the variable is not set at all, and the fake plays its built-in turn
  // instead. The rig stays the owner of the setting, because the app-server is launched later, in
  // start().
  explicit SessionRig(const std::string& script, CodexTimings timings = {}) {
    if (!script.empty()) script_env.emplace("VELLICOR_FAKE_CODEX_SCRIPT", s.script(script).string());
    adapter = CodexAdapter::create_fake(fake_codex_program(), timings);
  }

  // Blocks until the session has started or failed. The dereference relies on start_wrapped, which
  // returns a filled optional even for an error. Without a prompt no turn is opened until the test
  // sends a message.
  std::expected<SessionHandle, AdapterError> start(std::optional<std::string> prompt = std::nullopt) {
    SessionLaunch launch = make_launch(s, status_tx, approvals, output);
    launch.spec.initial_prompt = std::move(prompt);
    return *run(rt, start_wrapped(adapter, std::move(launch)));
  }

  // Takes a fresh snapshot of the log of session "s1" on each call, reduced to kind and text so
  // that tests can compare against plain pairs.
  std::vector<std::pair<OutputKind, std::string>> rows() const {
    std::vector<std::pair<OutputKind, std::string>> out;
    for (const auto& row : output->read("s1", 0, 10'000).rows) out.emplace_back(row.kind, row.text);
    return out;
  }
  // Matches the whole text, including leading and trailing spaces, and says nothing about the
  // row's position or how often it occurs.
  bool has_row(OutputKind kind, const std::string& text) const {
    const auto all = rows();
    return std::find(all.begin(), all.end(), std::pair{kind, text}) != all.end();
  }

  // The status reports so far, after waiting (at most 5 s) until there are at least `at_least`:
  // a report may follow the row that the test waited for.
  std::vector<SessionStatus> statuses(std::size_t at_least = 0) {
    // Reports are taken out of the channel, so a later call returns just the newer ones. A test
    // that polls has to collect the results itself.
    std::vector<SessionStatus> out;
    while (out.size() < at_least) {
      // The 5 s limit applies to each receive, and the first one that yields nothing ends the
      // waiting. The result can therefore be shorter than `at_least`, and the caller's comparison
      // then fails.
      auto update = status_rx.recv_for(5s);
      if (!update) break;
      out.push_back(update->status);
    }
    while (auto update = status_rx.try_recv()) out.push_back(update->status);
    return out;
  }

  // The reference is the request id as JSON text: the number 7 is found as "7", while the string
  // id q-1 keeps its quotes and is found as "\"q-1\"". The result is a copy, so a test must ask
  // again to see a later change of state.
  std::optional<Approval> approval(const std::string& provider_ref) const {
    for (auto& a : approvals->list()) {
      if (a.request.provider_ref == provider_ref) return a;
    }
    return std::nullopt;
  }

  // Compares complete lines, so an expected message must match in key order and spacing too. The
  // expected texts have their keys in alphabetical order.
  bool received(const std::string& line) const {
    const auto lines = s.received();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Members are destroyed from the bottom up: the runtime goes last, after the adapter, the
  // approvals and the log that session tasks work with, and the script's setting goes before the
  // scratch directory that holds the script.
  async::Runtime rt{2};
  CodexScratch s;
  std::optional<ScopedEnv> script_env;
  std::shared_ptr<CodexAdapter> adapter;
  std::shared_ptr<ApprovalRegistry> approvals = std::make_shared<ApprovalRegistry>(std::nullopt);
  std::shared_ptr<OutputLog> output = std::make_shared<OutputLog>(std::nullopt, 5000);
  std::pair<StatusSender, StatusReceiver> status_channel = async::unbounded_channel<StatusUpdate>();
  // These references point into status_channel, so they must stay declared below it.
  StatusSender& status_tx = status_channel.first;
  StatusReceiver& status_rx = status_channel.second;
};

// There are two levels here: whether the task itself ended properly, and the exit code it reports,
// which may be absent. A failed task also comes back as nullopt, the value that the tests expect
// after a stop, so the expectation inside is what keeps the two apart.
std::optional<std::int32_t> stop_and_join(SessionHandle& handle) {
  handle.stop.send(true);
  auto code = handle.task.join_blocking();
  EXPECT_TRUE(code.has_value()) << "the session task failed";
  return code.value_or(std::nullopt);
}

TEST(CodexSession, FirstLinesAndTheInitialPromptAsATurn) {
  // The script sends the two notifications that frame a turn and nothing between them, so every
  // row in the log comes from the session itself.
  SessionRig rig(
      "send {\"method\":\"turn/started\",\"params\":{\"turn\":{\"id\":\"$TURN\"}}}\n"
      "send {\"method\":\"turn/completed\",\"params\":{\"turn\":{\"id\":\"$TURN\",\"status\":\"completed\"}}}\n");
  auto handle = rig.start("hello");
  ASSERT_TRUE(handle) << handle.error().message();
  EXPECT_TRUE(handle->pid.has_value());
  // This row is written at the end of the turn, so once it is there the earlier rows and the
  // messages to the app-server can be compared without further waiting.
  ASSERT_TRUE(eventually([&] { return rig.has_row(OutputKind::system, "Turn finished. Waiting for you."); }));

  const std::string cwd = rig.s.dir.path().string();
  const std::string db = (rig.s.dir / "brain.sqlite").string();
  const auto lines = rig.s.received();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(
      lines[0],
      R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"vellicor","title":"Vellicor","version":"0.1.0"}}})");
  // A notification, so it carries no id and uses up no number: the requests around it have the ids
  // 1 and 2.
  EXPECT_EQ(lines[1], R"({"method":"initialized","params":{}})");
  // The thread is where the session gets its setting: the MCP server's arguments name the
  // database, project, session, agent and provider, and the guidance goes along as developer
  // instructions.
  EXPECT_EQ(
      lines[2],
      R"({"id":2,"method":"thread/start","params":{"approvalPolicy":"on-request","config":{"mcp_servers":{"vellicor":{"args":["--db",")" +
          db +
          R"(","--project","p1","--session","s1","--agent","Ada","--provider","fake-codex"],"command":"/opt/brenmoor/vellicor-brain-mcp"}}},"cwd":")" +
          cwd + R"(","developerInstructions":")" + std::string(agent_guidance()) +
          R"(","sandbox":"workspace-write","serviceName":"vellicor"}})");
  EXPECT_EQ(
      lines[3],
      R"({"id":3,"method":"turn/start","params":{"input":[{"text":"hello","type":"text"}],"threadId":"thread-1"}})");

  EXPECT_EQ(rig.rows(), (std::vector<std::pair<OutputKind, std::string>>{
                            {OutputKind::system, "Simulated: Codex (FAKE) thread started in " + cwd},
                            {OutputKind::user, "hello"},
                            {OutputKind::system, "Turn finished. Waiting for you."},
                        }));
  // Idle comes from the start, running from turn/started and idle again from turn/completed.
  // Waiting for three matters, because the last report may come after the row seen above.
  EXPECT_EQ(rig.statuses(3),
            (std::vector<SessionStatus>{SessionStatus::idle, SessionStatus::running, SessionStatus::idle}));
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
}

// Sends each kind of item and message piece through one turn and compares the complete list of
// rows, so an extra row fails the test as much as a missing one. Items that give no row are
// covered this way: the completed MCP call, the started file change and the unknown method.
TEST(CodexSession, RowsFromItemsAndMessagePieces) {
  // This is a raw string, so \n stays a JSON escape within one script line. For m1 the pieces
  // "Hel" and "lo\nwor" complete "Hello" and leave "wor"; "ld" makes it "world", which becomes a
  // row on completion, and the item's own text is ignored. Message m2 had no pieces, so its text
  // is split, blank line included. Of m3 the row "x" remains, since the rest is white space.
  SessionRig rig(R"(send {"method":"turn/started","params":{"turn":{"id":"$TURN"}}}
send {"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":"Hel"}}
send {"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":"lo\nwor"}}
send {"method":"item/agentMessage/delta","params":{"itemId":"m1","delta":"ld"}}
send {"method":"item/completed","params":{"item":{"id":"m1","text":"not used","type":"agentMessage"}}}
send {"method":"item/completed","params":{"item":{"id":"m2","text":"a\n\nb","type":"agentMessage"}}}
send {"method":"item/agentMessage/delta","params":{"itemId":"m3","delta":"x \r\n   "}}
send {"method":"item/completed","params":{"item":{"id":"m3","type":"agentMessage"}}}
send {"method":"item/started","params":{"item":{"command":"ls -la","type":"commandExecution"}}}
send {"method":"item/completed","params":{"item":{"aggregatedOutput":"ok\nmore","exitCode":0,"type":"commandExecution"}}}
send {"method":"item/completed","params":{"item":{"exitCode":null,"status":"declined","type":"commandExecution"}}}
send {"method":"item/completed","params":{"item":{"exitCode":-2,"aggregatedOutput":"","type":"commandExecution"}}}
send {"method":"item/started","params":{"item":{"server":"vellicor","tool":"brain_post","type":"mcpToolCall"}}}
send {"method":"item/completed","params":{"item":{"server":"vellicor","tool":"brain_post","type":"mcpToolCall"}}}
send {"method":"item/started","params":{"item":{"changes":[{"path":"x.rs"}],"type":"fileChange"}}}
send {"method":"item/completed","params":{"item":{"changes":[{"path":"a.rs"},{"kind":"add"},{"path":"b.rs"}],"status":"completed","type":"fileChange"}}}
send {"method":"error","params":{"error":{"message":"rate limited"}}}
send {"method":"error","params":{}}
send {"method":"some/unknown","params":{}}
send {"method":"turn/completed","params":{"turn":{"id":"$TURN","status":"failed"}}}
)");
  auto handle = rig.start("go");
  ASSERT_TRUE(handle) << handle.error().message();
  ASSERT_TRUE(eventually([&] { return rig.has_row(OutputKind::system, "Turn finished. Waiting for you."); }));
  auto rows = rig.rows();
  rows.erase(rows.begin(), rows.begin() + 2);  // the start row and the user's message
  // A command's end shows the first line of its output, "ok" out of "ok\nmore". With a null exit
  // code the status "declined" takes its place, while -2 is shown as it is. The change without a
  // path is left out of the file list, an error without a message reads "error", and a failed turn
  // gets its own error row before the usual closing one.
  EXPECT_EQ(rows, (std::vector<std::pair<OutputKind, std::string>>{
                      {OutputKind::agent, "Hello"},
                      {OutputKind::agent, "world"},
                      {OutputKind::agent, "a"},
                      {OutputKind::agent, ""},
                      {OutputKind::agent, "b"},
                      {OutputKind::agent, "x"},
                      {OutputKind::tool, "→ $ ls -la"},
                      {OutputKind::tool, "← exit 0  ok"},
                      {OutputKind::tool, "← exit declined  "},
                      {OutputKind::tool, "← exit -2  "},
                      {OutputKind::tool, "→ vellicor.brain_post"},
                      {OutputKind::tool, "✎ a.rs, b.rs (completed)"},
                      {OutputKind::error, "rate limited"},
                      {OutputKind::error, "error"},
                      {OutputKind::error, "turn failed"},
                      {OutputKind::system, "Turn finished. Waiting for you."},
                  }));
  EXPECT_EQ(rig.statuses(3),
            (std::vector<SessionStatus>{SessionStatus::idle, SessionStatus::running, SessionStatus::idle}));
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
}

TEST(CodexSession, ErrorOutputAndSentMessagesBecomeRows) {
  // There are two spaces after the directive: the first separates it from its text, the second
  // belongs to the text and has to survive into the row. Output from stderr is stored as an error
  // row with its leading white space intact.
  SessionRig rig("stderr  warning: something odd\n");
  auto handle = rig.start();
  ASSERT_TRUE(handle) << handle.error().message();
  // The session was started without a prompt, so this message opens the first turn and with it
  // sets the script going.
  EXPECT_TRUE(handle->input.send("first"));
  ASSERT_TRUE(eventually([&] { return rig.has_row(OutputKind::error, " warning: something odd"); }));
  EXPECT_TRUE(rig.has_row(OutputKind::user, "first"));
  // The script sends no turn/started, and it is that notification, not the user's message, that
  // makes a session running.
  EXPECT_EQ(rig.statuses(), std::vector<SessionStatus>{SessionStatus::idle});  // sending is not running
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
}

// Takes one turn through the requests the app-server can make: some wait for the user, some are
// declined by the session at once, and one is withdrawn. The order of the script gives the order
// of the checks, since a later request shows that the earlier ones are done with.
TEST(CodexSession, ApprovalsQuestionsAndDeclinedRequests) {
  // Each request is followed by an await for its id, except 8: that one is resolved by the
  // app-server itself, so there is no answer to wait for.
  SessionRig rig(R"(send {"method":"turn/started","params":{"turn":{"id":"$TURN"}}}
send {"id":7,"method":"item/commandExecution/requestApproval","params":{"command":"rm -rf build","cwd":"/w","reason":"clean up"}}
await 7
send {"id":"q-1","method":"item/tool/requestUserInput","params":{"cwd":"/w","questions":[{"header":"Colour","id":"colour","question":"Which colour?"}]}}
await "q-1"
send {"id":8,"method":"item/fileChange/requestApproval","params":{"grantRoot":"/w/src","reason":"Edit the parser"}}
send {"method":"serverRequest/resolved","params":{"requestId":8}}
send {"id":9,"method":"item/tool/requestUserInput","params":{"questions":[{"id":"a","question":"Name?"},{"id":"pw","isSecret":true,"question":"Password?"}]}}
await 9
send {"id":10,"method":"mcpServer/elicitation/request","params":{}}
await 10
send {"id":11,"method":"item/tool/call","params":{}}
await 11
send {"id":12,"method":"item/fileChange/requestApproval","params":{}}
await 12
send {"id":13,"method":"item/tool/requestUserInput","params":{"questions":[{"question":"Sure?","isSecret":"yes"}]}}
await 13
send {"method":"turn/completed","params":{"turn":{"id":"$TURN","status":"completed"}}}
)");
  auto handle = rig.start("work");
  ASSERT_TRUE(handle) << handle.error().message();

  ASSERT_TRUE(eventually([&] { return rig.approval("7").has_value(); }));
  const Approval command = *rig.approval("7");
  // Compares the complete request, so the requester's details from the launch are checked along
  // with the command, the directory and the reason from the message.
  EXPECT_EQ(command.request, (ApprovalRequest{.session_id = "s1",
                                              .requester = {.agent_name = "Ada",
                                                            .provider = "fake-codex",
                                                            .project_id = "p1",
                                                            .project_name = "Apollo",
                                                            .profile_label = "Work"},
                                              .kind = ApprovalKind::command,
                                              .title = "Run command",
                                              .action = "rm -rf build",
                                              .cwd = "/w",
                                              .reason = "clean up",
                                              .provider_ref = "7"}));
  ASSERT_TRUE(rig.approvals->resolve(command.id, ApprovalDecision::approve()));
  // Approving becomes the decision "accept" under the same id, here a number. The next request has
  // a string id, which must come back as a string.
  ASSERT_TRUE(eventually([&] { return rig.received(R"({"id":7,"result":{"decision":"accept"}})"); }));

  ASSERT_TRUE(eventually([&] { return rig.approval("\"q-1\"").has_value(); }));
  const Approval question = *rig.approval("\"q-1\"");
  EXPECT_EQ(question.request.kind, ApprovalKind::question);
  // The question's header becomes the title and its text the action. The reply is filed under the
  // question's own id, "colour", as a list with one answer.
  EXPECT_EQ(question.request.title, "Colour");
  EXPECT_EQ(question.request.action, "Which colour?");
  ASSERT_TRUE(rig.approvals->resolve(question.id, ApprovalDecision::answer("teal")));
  ASSERT_TRUE(
      eventually([&] { return rig.received(R"({"id":"q-1","result":{"answers":{"colour":{"answers":["teal"]}}}})"); }));

  // Withdrawn by the app-server: nothing is ever sent for it.
  ASSERT_TRUE(eventually([&] {
    auto a = rig.approval("8");
    return a && a->state == ApprovalState::withdrawn;
  }));
  // The action joins the reason with the directory asked for in grantRoot. Request 12 has neither
  // and gets the general text "Apply file changes".
  EXPECT_EQ(rig.approval("8")->request.action, "Edit the parser (write access to /w/src)");
  EXPECT_EQ(rig.approval("8")->request.kind, ApprovalKind::file_change);
  // An approval that is no longer pending refuses a decision, which is how a user's late click is
  // kept from reaching the app-server.
  EXPECT_FALSE(rig.approvals->resolve(rig.approval("8")->id, ApprovalDecision::approve()));

  // Requests 9, 10 and 11 come before 12 in the script and each is awaited. Once 12 is here they
  // have been answered, so finding no approval for them below is a real result and not a matter of
  // timing.
  ASSERT_TRUE(eventually([&] { return rig.approval("12").has_value(); }));
  EXPECT_EQ(rig.approval("12")->request.action, "Apply file changes");
  EXPECT_FALSE(rig.approval("9").has_value());
  EXPECT_FALSE(rig.approval("10").has_value());
  EXPECT_FALSE(rig.approval("11").has_value());
  ASSERT_TRUE(rig.approvals->resolve(rig.approval("12")->id, ApprovalDecision::deny()));
  // A question counts as secret when isSecret is the boolean true; the text "yes" does not, so
  // request 13 reaches the user. It has no header, hence the title "Question".
  ASSERT_TRUE(eventually([&] { return rig.approval("13").has_value(); }));  // "isSecret" other than true
  EXPECT_EQ(rig.approval("13")->request.title, "Question");
  ASSERT_TRUE(rig.approvals->resolve(rig.approval("13")->id, ApprovalDecision::deny()));
  ASSERT_TRUE(eventually([&] { return rig.has_row(OutputKind::system, "Turn finished. Waiting for you."); }));

  // Every method has its own form of refusal: empty answers for a question, whether the session or
  // the user declined it, the action "decline" for an elicitation, a decision for a file change,
  // and a JSON-RPC error for a method the session does not handle. One secret question among
  // several (request 9) declines them all.
  for (const char* line : {
           R"({"id":9,"result":{"answers":{}}})",
           R"({"id":10,"result":{"action":"decline","content":null}})",
           R"({"error":{"code":-32601,"message":"not supported by Vellicor"},"id":11})",
           R"({"id":12,"result":{"decision":"decline"}})",
           R"({"id":13,"result":{"answers":{}}})",
       }) {
    EXPECT_TRUE(rig.received(line)) << line;
  }
  // The session's own requests have used the ids 1 to 3 by now, so a line with id 8 could not be
  // one of them.
  for (const auto& line : rig.s.received()) EXPECT_FALSE(line.starts_with("{\"id\":8,")) << line;
  EXPECT_TRUE(
      rig.has_row(OutputKind::system,
                  "Codex asked for a secret value. Vellicor does not collect secrets; the request was declined."));
  EXPECT_TRUE(
      rig.has_row(OutputKind::system, "An MCP server asked for input; Vellicor declined it (not supported yet)."));
  EXPECT_TRUE(rig.has_row(OutputKind::system, "Unsupported request from Codex: item/tool/call; declined."));
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
}

TEST(CodexSession, StopDuringATurnInterruptsThenEnds) {
  // Has to be set before the app-server is launched, and is declared ahead of the rig so that it
  // outlasts it.
  ScopedEnv silent("VELLICOR_FAKE_CODEX_SILENT", "turn/interrupt");
  // The interrupt goes unanswered: the stop waits `interrupt_wait`, then ends the process, well
  // before any request's own time limit.
  CodexTimings timings;
  timings.interrupt_wait = 1s;
  // The script opens a turn and then hangs without completing it, so the stop is certain to find a
  // turn under way.
  SessionRig rig("send {\"method\":\"turn/started\",\"params\":{\"turn\":{\"id\":\"$TURN\"}}}\nhang\n", timings);
  auto handle = rig.start("long job");
  ASSERT_TRUE(handle) << handle.error().message();
  std::vector<SessionStatus> seen;
  ASSERT_TRUE(eventually([&] {
    // Each call empties the channel, so the reports are gathered across the polls; otherwise a
    // running seen in one poll would be lost to the next.
    for (auto status : rig.statuses()) seen.push_back(status);
    return std::ranges::find(seen, SessionStatus::running) != seen.end();  // inside the turn
  }));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - began;
  // The lower bound shows that the stop gave the interrupt its full second. The upper bound shows
  // that it did not fall back on the longer limit for requests.
  EXPECT_GE(took, timings.interrupt_wait);
  EXPECT_LT(took, timings.request_timeout / 2);
  // Id 4 follows initialize, thread/start and turn/start. The turn id is the one the app-server
  // announced in turn/started.
  EXPECT_TRUE(rig.received(R"({"id":4,"method":"turn/interrupt","params":{"threadId":"thread-1","turnId":"turn-1"}})"));
  EXPECT_TRUE(process_ended(static_cast<pid_t>(*handle->pid)));
}

// The simulated provider without a script plays its built-in turn: text, then a command, a file
// change and a question that each wait for the user, then the end of the turn.
TEST(CodexSession, SimulatorsBuiltInTurn) {
  SessionRig rig("");
  auto handle = rig.start("tidy up");
  ASSERT_TRUE(handle) << handle.error().message();
  // The ids are strings and contain the turn's id, turn-1 for the first turn, so the references
  // include the JSON quotes.
  const struct {
    const char* ref;
    ApprovalKind kind;
    ApprovalDecision decision;
  } steps[] = {
      {"\"approve-turn-1\"", ApprovalKind::command, ApprovalDecision::approve()},
      {"\"edit-turn-1\"", ApprovalKind::file_change, ApprovalDecision::approve()},
      {"\"ask-turn-1\"", ApprovalKind::question, ApprovalDecision::answer("stop")},
  };
  // The order matters: each request waits for its decision before the turn goes on, so the next
  // one cannot appear until this one is resolved.
  for (const auto& step : steps) {
    ASSERT_TRUE(eventually([&] { return rig.approval(step.ref).has_value(); })) << step.ref;
    const Approval approval = *rig.approval(step.ref);
    EXPECT_EQ(approval.request.kind, step.kind);
    EXPECT_EQ(approval.request.cwd, rig.s.dir.path().string());
    ASSERT_TRUE(rig.approvals->resolve(approval.id, step.decision));
  }
  ASSERT_TRUE(eventually([&] { return rig.has_row(OutputKind::system, "Turn finished. Waiting for you."); }));
  // Looks for each row by itself, without fixing the order or ruling out others.
  for (const auto& [kind, text] : std::vector<std::pair<OutputKind, std::string>>{
           {OutputKind::agent, "Simulated Codex here. You said: tidy up"},
           {OutputKind::agent, "Let me run a command."},
           {OutputKind::tool, "→ $ echo simulated"},
           {OutputKind::tool, "← exit 0  simulated"},
           {OutputKind::tool, "✎ NOTES.md (completed)"},
           {OutputKind::agent, "All done."},
       }) {
    EXPECT_TRUE(rig.has_row(kind, text)) << text;
  }
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
}

TEST(CodexSession, StopBetweenTurnsSendsNoInterrupt) {
  // Nothing to interrupt, so the stop does not wait for an answer to one.
  CodexTimings timings;
  // Far longer than a normal stop takes. Ending in under half of it, 30 s, shows that the wait was
  // skipped and not merely cut short by an answer.
  timings.interrupt_wait = 60s;
  SessionRig rig("", timings);
  auto handle = rig.start();
  ASSERT_TRUE(handle) << handle.error().message();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_and_join(*handle), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, timings.interrupt_wait / 2);
  for (const auto& line : rig.s.received()) EXPECT_EQ(line.find("turn/interrupt"), std::string::npos) << line;
  EXPECT_TRUE(process_ended(static_cast<pid_t>(*handle->pid)));
}

TEST(CodexSession, AppServerExitGivesItsCodeAndExpiresApprovals) {
  // The approval is left unanswered, and the pause before the exit gives the session time to
  // record it.
  SessionRig rig(R"(send {"id":5,"method":"item/commandExecution/requestApproval","params":{"command":"make"}}
sleep 300
exit 3
)");
  auto handle = rig.start("build it");
  ASSERT_TRUE(handle) << handle.error().message();
  // No stop is sent here: the task ends because the app-server does. It then reports the process's
  // own exit code, 3, where a requested stop gives nullopt.
  auto code = handle->task.join_blocking();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 3);
  ASSERT_TRUE(rig.approval("5").has_value());
  // The approval stays in the registry, marked as expired, since nobody is left to receive a
  // decision.
  EXPECT_EQ(rig.approval("5")->state, ApprovalState::expired);
}

TEST(CodexSession, FailedStartsWriteNothingAndEndTheAppServer) {
  // The cases fail at different points: a thread without an id, an error reply, an exit in the
  // middle of the request, and a home directory that is not the profile's. Errors of a request are
  // prefixed with its method, as in "thread/start: boom".
  const struct {
    const char* name;
    const char* value;
    const char* expected;
  } cases[] = {
      {"VELLICOR_FAKE_CODEX_THREAD_ID", "", "thread/start returned no thread id"},
      {"VELLICOR_FAKE_CODEX_FAIL", "thread/start=boom", "thread/start: boom"},
      {"VELLICOR_FAKE_CODEX_EXIT", "thread/start=1", "thread/start: app-server exited"},
      {"VELLICOR_FAKE_CODEX_HOME", "/other", "Codex reported CODEX_HOME /other, not this profile's directory."},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so a case does not inherit the setting of the one before.
    ScopedEnv knob(c.name, c.value);
    SessionRig rig("");
    auto handle = rig.start("hello");
    ASSERT_FALSE(handle) << c.name;
    EXPECT_EQ(handle.error().message(), c.expected);
    // A prompt was given, yet neither it nor a status may show up: the session writes nothing
    // until its start has succeeded.
    EXPECT_TRUE(rig.rows().empty());
    EXPECT_TRUE(rig.statuses().empty());
    // A failed start returns no handle, so the process id comes from the scratch directory. The
    // process may take a moment to end, hence the polling.
    const auto pid = rig.s.fake_pid();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(eventually([&] { return process_ended(*pid); })) << c.name;
  }
}

}  // namespace
}  // namespace vellicor::codex
