// The built program over pipes, against a brain made by the app's own code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/shell/brain_watcher.h"
#include "core/base/files.h"
#include "core/base/lines.h"
#include "core/brain/agent_brain.h"
#include "core/brain/brain.h"
#include "core/brain/change_watcher.h"
#include "core/brain/long_texts.h"
#include "core/brain/text_limits.h"
#include "core/testing/kit.h"
#include "tools/vellicor-brain-mcp/test_mcp_client.h"

namespace vellicor::brain_mcp {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LineProcess;
using testing::request_line;

// Stands in for the app's event sink. Each event becomes one string, the name, a space and the
// payload, so a test can wait for events and compare them as plain text.
class Events : public shell::AppEvents {
 public:
  bool emit(std::string_view name, std::string payload_json) override {
    events_.record(std::string(name) + " " + payload_json);
    return true;
  }
  vellicor::testing::Recorder<std::string> events_;
};

// Builds the params object of a tools/call request; request_line adds the id and the method around
// it.
Json call(std::string_view tool, Json arguments) { return Json{{"name", tool}, {"arguments", std::move(arguments)}}; }

// The text of a tools/call result, parsed when it is JSON.
Json tool_text(const Json& reply) {
  const std::string text = reply["result"]["content"][0]["text"];
  // A tool's error is a plain sentence and not JSON. It comes back as a JSON string, so callers
  // can convert or compare it without asking first which kind they got.
  auto parsed = parse_strict(text);
  return parsed ? *parsed : Json(text);
}

// Keeps one brain open through the app's own code while the tests start the real program on the
// same file. The member order matters: db_ is built from dir_, and app_, declared last, is
// released first, before the folder object goes.
class ProgramTest : public ::testing::Test {
 protected:
  // "shop" is the project the program serves unless a test says otherwise; "other" is there to
  // show that a session cannot reach across projects.
  void SetUp() override {
    auto app = brain::Brain::open(db_);
    ASSERT_TRUE(app.has_value());
    app_ = std::move(*app);
    ASSERT_TRUE(app_->upsert_project("shop", "Shop", "/src/shop"));
    ASSERT_TRUE(app_->upsert_project("other", "Other", "/src/other"));
  }

  // An empty db means the fixture's own brain. A failed start is recorded here and gives a null
  // pointer, so callers must assert on the pointer before they use it.
  std::unique_ptr<LineProcess> start(const std::string& agent, const std::string& session, std::string project = "shop",
                                     std::filesystem::path db = {}) {
    auto process = LineProcess::start(
        VELLICOR_BRAIN_MCP, {"--db", (db.empty() ? db_ : db).string(), "--project", std::move(project), "--session",
                             session, "--agent", agent, "--provider", "claude"});
    EXPECT_TRUE(process.has_value()) << (process ? "" : process.error());
    return process ? std::make_unique<LineProcess>(std::move(*process)) : nullptr;
  }

  // Sends the request and the notification together but reads once, because a notification carries
  // no id and gets no reply. The reply must be taken here, or the next read of the caller would
  // get it in place of its own.
  static void initialize(LineProcess& process) {
    ASSERT_TRUE(process.send(request_line(0, "initialize",
                                          {{"protocolVersion", "2025-06-18"},
                                           {"capabilities", Json::object()},
                                           {"clientInfo", {{"name", "test"}, {"version", "1"}}}})));
    ASSERT_TRUE(process.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    const auto reply = process.read_json();
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ((*reply)["result"]["serverInfo"]["name"], "vellicor");
  }

  std::int64_t add_task(const std::string& project, const std::string& title) {
    // Written through the app's connection, so the program under test has to pick the row up from
    // the shared file.
    auto task = app_->add_task(project, title, "", brain::AuthorIdentity{"you", "user", "ui"});
    EXPECT_TRUE(task.has_value());
    return task ? task->id : -1;
  }

  vellicor::testing::ScratchDir dir_;
  std::filesystem::path db_ = dir_ / "brain.sqlite";
  std::shared_ptr<brain::Brain> app_;
};

TEST_F(ProgramTest, AWholeSessionWritesRowsTheAppReadsAndTheWatcherSeesOnce) {
  // The reviewer has to be set before carol hands off: her handoff is then held as "in_review",
  // which gives alice something to approve later in the session.
  ASSERT_TRUE(app_->set_reviewer("shop", "alice"));
  const auto task = add_task("shop", "Fix login");
  auto carol = brain::AgentBrain::open(db_, "shop", brain::AuthorIdentity{"carol", "codex", "sess-c"});
  ASSERT_TRUE(carol.has_value());
  auto waiting = (*carol)->hand_off(brain::HandoffRequest{.summary = "Cache added", .to_agent = "dave"});
  ASSERT_TRUE(waiting.has_value());
  ASSERT_EQ(waiting->status, "in_review");

  // The watcher's reads after its first wait at a gate that opens once every reply below is in: all
  // of the session's writes come before the read that reports them, however long the session takes.
  Events events;
  // Used twice: as the watcher's settling time, and below as the measure of how long to listen for
  // a second event.
  constexpr auto kSettle = 1500ms;
  std::atomic<int> reads = 0;
  auto all_replied = std::make_shared<vellicor::testing::Gate>();
  brain::ChangeWatcher watcher(
      dir_.path(),
      [&reads, all_replied, read = brain::data_version_reader(app_)] {
        // The first read makes the count 1 and passes at once; the second makes it 2 and waits,
        // for at most 60 seconds. The count goes up before the wait, so the test can see that the
        // first read has begun. The lambda holds its own share of the gate.
        if (++reads > 1) all_replied->wait(60s);
        return read();
      },
      [&events] { events.emit("vellicor", shell::brain_changed_payload()); }, kSettle);
  // Opened on every way out, before the watcher goes, so that its thread is never left at the gate.
  const vellicor::testing::GateOpener opener(all_replied);
  // Its first read comes once it watches the folder.
  ASSERT_TRUE(vellicor::testing::eventually([&] { return reads > 0; }));

  auto alice = start("alice", "sess-a");
  ASSERT_TRUE(alice);
  // Eight lines but seven replies, since the notification has no id. The order carries meaning:
  // brain_context is asked before the claim and the review, so it must still list the task and the
  // waiting handoff.
  const std::vector<std::string> lines = {
      request_line(1, "initialize",
                   {{"protocolVersion", "2025-11-25"},
                    {"capabilities", Json::object()},
                    {"clientInfo", {{"name", "test"}, {"version", "1"}}}}),
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      request_line(2, "tools/list"),
      request_line(3, "tools/call", call("brain_context", Json::object())),
      request_line(4, "tools/call", call("brain_claim_task", {{"task_id", task}})),
      request_line(5, "tools/call",
                   call("brain_post", {{"kind", "finding"}, {"body", "Login drops the session."}, {"task_id", task}})),
      request_line(6, "tools/call",
                   call("brain_handoff", {{"summary", "Login fixed"},
                                          {"task_id", task},
                                          {"to_agent", "bob"},
                                          {"branch", "vellicor/fix-login"},
                                          {"commit", "c0ffee"},
                                          {"worktree", "/w/shop/sess-a"},
                                          {"test", {{"command", "ctest"}, {"passed", true}, {"summary", "9 passed"}}},
                                          {"open_question", "Drop the old cookie?"}})),
      request_line(7, "tools/call",
                   call("brain_review", {{"handoff_id", waiting->id}, {"verdict", "approved"}, {"notes", "Fine."}})),
  };
  // All the lines are written before any reply is read, so the program has to work through queued
  // requests and answer them in order.
  for (const auto& line : lines) ASSERT_TRUE(alice->send(line));
  std::vector<Json> replies;
  for (int i = 0; i < 7; ++i) {
    auto reply = alice->read_json();
    ASSERT_TRUE(reply.has_value()) << "reply " << i << ": " << alice->error_output();
    replies.push_back(std::move(*reply));
  }
  // From here the held read may go on. It finds all of the session's writes already in the file,
  // which is what makes a single event the right count.
  all_replied->open();
  // The reply at index i must carry id i + 1: replies[0] answers request 1, replies[6] answers
  // request 7.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(replies[i]["id"], i + 1);
  EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(replies[0]["result"]["capabilities"], Json::parse(R"({"tools":{}})"));
  ASSERT_EQ(replies[1]["result"]["tools"].size(), 5u);
  for (const auto& tool : replies[1]["result"]["tools"]) EXPECT_EQ(tool["inputSchema"]["type"], "object");
  // Starts at 2 because the first two replies, to initialize and tools/list, are not tool results
  // and have no isError.
  for (int i = 2; i < 7; ++i) EXPECT_EQ(replies[i]["result"]["isError"], false) << tool_text(replies[i]);
  const Json context = tool_text(replies[2]);
  EXPECT_EQ(context["tasks"][0]["id"], task);
  EXPECT_EQ(context["reviews_waiting"][0]["id"], waiting->id);

  // The rest is checked through the app's view and not through the program's replies, which shows
  // that both sides agree on what the rows mean.
  auto view = app_->project_view("shop", 100);
  ASSERT_TRUE(view.has_value());
  ASSERT_EQ(view->tasks.size(), 1u);
  EXPECT_EQ(view->tasks[0].claimed_by, "alice (claude)");
  EXPECT_EQ(view->tasks[0].claimed_session, "sess-a");
  // One note comes from brain_post and one from brain_review, in the order they were sent; neither
  // the claim nor the handoff adds a note.
  ASSERT_EQ(view->notes.size(), 2u);
  EXPECT_EQ(view->notes[0].kind, "finding");
  EXPECT_EQ(view->notes[1].kind, "review");
  for (const auto& note : view->notes) {
    EXPECT_EQ(note.author, "alice (claude)");
    EXPECT_EQ(note.author_session, "sess-a");
  }
  ASSERT_EQ(view->handoffs.size(), 2u);
  // This is carol's handoff, the older one. It was "in_review" before the session, and the
  // approval has moved it to "open".
  const brain::Handoff& reviewed = view->handoffs[0];
  EXPECT_EQ(reviewed.status, "open");
  EXPECT_EQ(reviewed.review_verdict, "approved");
  EXPECT_EQ(reviewed.review_notes, "Fine.");
  const brain::Handoff& handed = view->handoffs[1];
  EXPECT_EQ(handed.from_agent, "alice");
  EXPECT_EQ(handed.from_session, "sess-a");
  EXPECT_EQ(handed.status, "open");  // the reviewer's own handoff skips review
  EXPECT_EQ(handed.test, (brain::TestResult{"ctest", true, "9 passed"}));
  EXPECT_EQ(handed.open_question, "Drop the old cookie?");

  EXPECT_EQ(events.events_.wait_for(1, 10s),
            std::vector<std::string>{R"(vellicor {"project_id":"*","type":"brain_changed"})"});
  // Waits 2 seconds, the settling time plus 500 ms, so that a second event would have had time to
  // arrive before the count is checked.
  std::this_thread::sleep_for(kSettle + 500ms);
  EXPECT_EQ(events.events_.size(), 1u);
  EXPECT_EQ(alice->finish(), 0);
}

// Two separate processes share one database file, so what is tested is the claim in the database
// and not a lock inside one program.
TEST_F(ProgramTest, TwoProgramsRacingForOneTaskHaveExactlyOneWinnerEachTime) {
  auto alice = start("alice", "sess-a");
  auto bob = start("bob", "sess-b");
  ASSERT_TRUE(alice && bob);
  // Both sessions are set up before the first round, so neither program is still starting when the
  // claims go out.
  initialize(*alice);
  initialize(*bob);
  int alice_wins = 0;
  for (int round = 0; round < 100; ++round) {
    const auto task = add_task("shop", "Task " + std::to_string(round));
    const auto line = request_line(round + 1, "tools/call", call("brain_claim_task", {{"task_id", task}}));
    // Both claims are sent before either reply is read. Waiting for alice's reply first would let
    // her win each round and leave no race to test.
    ASSERT_TRUE(alice->send(line));
    ASSERT_TRUE(bob->send(line));
    const auto from_alice = alice->read_json();
    const auto from_bob = bob->read_json();
    ASSERT_TRUE(from_alice && from_bob) << "round " << round;
    const bool alice_won = (*from_alice)["result"]["isError"] == false;
    const bool bob_won = (*from_bob)["result"]["isError"] == false;
    // The two flags must differ: equal flags would mean that both got the task or that nobody did.
    ASSERT_NE(alice_won, bob_won) << "round " << round << ": " << tool_text(*from_alice) << " / "
                                  << tool_text(*from_bob);
    // The loser's text must name the winner, so the refusal has to report the claim that was
    // really stored.
    const std::string loser_text = tool_text(alice_won ? *from_bob : *from_alice);
    EXPECT_EQ(loser_text, "task " + std::to_string(task) + " is already claimed by " +
                              (alice_won ? "alice (claude)" : "bob (claude)"));
    alice_wins += alice_won ? 1 : 0;
  }
  auto view = app_->project_view("shop", 100);
  ASSERT_TRUE(view.has_value());
  int claimed_by_alice = 0;
  for (const auto& task : view->tasks) {
    EXPECT_EQ(task.status, "claimed");
    claimed_by_alice += task.claimed_session == "sess-a" ? 1 : 0;
  }
  // Compares what the programs were told with what the file holds. If alice was told 57 times that
  // she had won, exactly 57 tasks must carry her session.
  EXPECT_EQ(claimed_by_alice, alice_wins);
  EXPECT_EQ(alice->finish(), 0);
  EXPECT_EQ(bob->finish(), 0);
}

// One process takes all the bad lines in turn, so whatever an earlier line left behind would show
// in a later case.
TEST_F(ProgramTest, BadInputGetsItsErrorAndTheProgramKeepsServing) {
  // Belongs to a project the session does not serve. Its real id is used below, and the answer
  // must be "not found", as the task does exist in the file.
  const auto foreign = add_task("other", "Not yours");
  auto alice = start("alice", "sess-a");
  ASSERT_TRUE(alice);
  initialize(*alice);
  struct Case {
    std::string line;
    int code;             // a JSON-RPC error code, or 0 for a tool result with isError
    std::string message;  // the start of the error message or tool text
  };
  // The first three fail before there is a request to dispatch: text that is not JSON, a byte
  // 0xff, which cannot occur in UTF-8, and a line of over 5 MiB (5 << 20 is 5,242,880 bytes). The
  // next two name an unknown method and an unknown tool and are protocol errors. The others reach
  // a known tool, so their failure is a tool result.
  const Case cases[] = {
      {"this is not json", -32700, "Parse error"},
      {std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}"), -32700, "Parse error"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + std::string(5 << 20, 'x') + "\"}", -32700, "Parse error"},
      {request_line(2, "tools/destroy"), -32601, "Method not found: tools/destroy"},
      {request_line(3, "tools/call", call("brain_forget", Json::object())), -32602, "Unknown tool: brain_forget"},
      {request_line(4, "tools/call", call("brain_post", {{"kind", "note"}})), 0, "missing argument \"body\""},
      {request_line(5, "tools/call", call("brain_claim_task", {{"task_id", true}})), 0,
       "argument \"task_id\" must be an integer"},
      {request_line(6, "tools/call", call("brain_handoff", {{"summary", "x"}, {"test", "passed"}})), 0,
       "argument \"test\" must be an object"},
      {request_line(7, "tools/call", call("brain_claim_task", {{"task_id", foreign}})), 0,
       "task " + std::to_string(foreign) + " not found"},
      {request_line(8, "tools/call", call("brain_post", {{"kind", "note"}, {"body", "x"}, {"task_id", foreign}})), 0,
       "task " + std::to_string(foreign) + " not found"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(alice->send(c.line));
    const auto reply = alice->read_json();
    ASSERT_TRUE(reply.has_value()) << c.message << ": " << alice->error_output();
    if (c.code != 0) {
      EXPECT_EQ((*reply)["error"]["code"], c.code) << dump_compact(*reply);
      EXPECT_THAT((*reply)["error"]["message"].get<std::string>(), ::testing::StartsWith(c.message));
    } else {
      EXPECT_EQ((*reply)["result"]["isError"], true) << dump_compact(*reply);
      EXPECT_THAT(tool_text(*reply).get<std::string>(), ::testing::StartsWith(c.message));
    }
    // The ping shows two things: the program still answers, and the bad line drew exactly one
    // reply, since a second one would be read here in place of the answer with id 100.
    ASSERT_TRUE(alice->send(request_line(100, "ping")));
    EXPECT_EQ(alice->read_json(), Json::parse(R"({"id":100,"jsonrpc":"2.0","result":{}})")) << c.message;
  }
  // The refused claim and the refused post must also have left no trace in the other project.
  auto others = app_->project_view("other", 100);
  ASSERT_TRUE(others.has_value());
  EXPECT_EQ(others->tasks.at(0).status, "open");
  EXPECT_TRUE(others->notes.empty());
  EXPECT_EQ(alice->finish(), 0);
}

// The high-water mark of a process's resident memory, in bytes.
std::size_t peak_memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives this figure in kB. substr(6) drops the label, and stoul skips the blanks
    // and stops at the unit: "VmHWM: 5120 kB" gives 5120 * 1024 = 5,242,880 bytes.
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

TEST_F(ProgramTest, CutLinesAndLongTextsAreNeverTakenWhole) {
  // Three notes of 32 MiB, written straight into the file as an agent could, and beside them, in a
  // project of their own, three notes just too long to load, which take the same road through the
  // program. A sanitizer's own memory grows with what the program touches, so the long notes are
  // judged against a run over the short ones in the same build rather than against a fixed figure.
  const std::size_t long_size = std::size_t{32} << 20;
  // Two over the limit and not one, because the text below is built from size / 2 bytes. With an
  // odd limit L the halving loses one character, and L + 1 is still too long.
  const std::size_t short_size = static_cast<std::size_t>(brain::kMaxLoadedValueBytes) + 2;
  ASSERT_TRUE(app_->upsert_project("short", "Short", "/src/short"));
  std::string inserts;
  for (int i = 0; i < 3; ++i) {
    for (const auto& [project, size] : {std::pair{"shop", long_size}, std::pair{"short", short_size}}) {
      // hex() writes two digits for each zero byte, and replace() turns them into x. For 32 MiB,
      // zeroblob(16777216) gives 33,554,432 characters, while the statement itself stays short
      // enough to pass as an argument.
      inserts += std::string("INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('") +
                 project + "','note',replace(hex(zeroblob(" + std::to_string(size / 2) + ")),'0','x'),'mallory','s'," +
                 std::to_string(i) + ");";
    }
  }
  ASSERT_EQ(vellicor::testing::run_program({"sqlite3", db_.string(), inserts}).exit_code, 0);

  // How far brain_context raises the resident peak of a program serving `project`, with its answer.
  const auto context_growth = [this](const std::string& project, std::unique_ptr<LineProcess>& process) {
    // The process goes out through the reference, so the caller can finish it or, as with "shop"
    // below, go on using the same session.
    process = start("alice", "sess-a", project);
    EXPECT_TRUE(process);
    if (!process) return std::pair{std::size_t{0}, Json()};
    initialize(*process);
    // Taken after the handshake, so memory used for starting up and opening the brain is not
    // counted as growth.
    const std::size_t peak_before = peak_memory_of(process->pid());
    EXPECT_TRUE(process->send(request_line(1, "tools/call", call("brain_context", Json::object()))));
    const auto context = process->read_json(120s);
    EXPECT_TRUE(context.has_value()) << process->error_output();
    const std::size_t peak_after = peak_memory_of(process->pid());
    // The sizes are unsigned. If the second figure could not be read it would be 0, and a plain
    // subtraction would wrap round to a huge number.
    return std::pair{peak_after > peak_before ? peak_after - peak_before : 0, context ? *context : Json()};
  };
  std::unique_ptr<LineProcess> baseline;
  const auto [short_growth, short_context] = context_growth("short", baseline);
  ASSERT_TRUE(baseline);
  // The run over the short notes is over before the one over the long notes begins.
  EXPECT_EQ(baseline->finish(), 0);
  std::unique_ptr<LineProcess> alice;
  const auto [growth, context] = context_growth("shop", alice);
  ASSERT_TRUE(alice);

  // Each is read only as far as its cut: the program's memory grows by far less than one of them more
  // than it does over the short ones.
  std::cout << "peak memory growth of brain_context over three notes of 32 MiB: " << growth / 1024
            << " KiB; over three of " << short_size << " bytes: " << short_growth / 1024 << " KiB\n";
  // The allowance is 8 MiB, a quarter of a single long note, on top of what the short notes cost.
  // Holding even one of the three whole would take 32 MiB.
  EXPECT_LT(growth, short_growth + long_size / 4);
  for (const Json* answer : {&short_context, &context}) {
    const Json notes = tool_text(*answer)["notes"];
    ASSERT_EQ(notes.size(), 3u);
    // Both projects must give the same cut body, which shows that the short notes really took the
    // cutting path and are a fair baseline.
    for (const Json& note : notes) EXPECT_EQ(note["body"], std::string(brain::kMaxTextBytes, 'x') + "…");
  }

  // A line over 4 MiB whose first 4 MiB hold a whole brain_post: a parse error, and nothing is posted.
  std::string padded = request_line(2, "tools/call", call("brain_post", {{"kind", "note"}, {"body", "padded"}}));
  // The blanks are there so that the head of the line, cut at the limit, would still parse as a
  // valid request. A reader that cut the line and went on would post the note. The final x puts
  // something other than blanks past the limit.
  padded += std::string(kMaxLineBytes, ' ') + "x";
  ASSERT_TRUE(alice->send(padded));
  const auto refused = alice->read_json();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["error"]["code"], -32700) << dump_compact(*refused);
  // A line that was not parsed has no known id, and JSON-RPC answers such a request with a null
  // one.
  EXPECT_EQ((*refused)["id"], nullptr);
  ASSERT_TRUE(alice->send(request_line(3, "ping")));
  EXPECT_EQ(alice->read_json(), Json::parse(R"({"id":3,"jsonrpc":"2.0","result":{}})"));
  const auto view = app_->project_view("shop", 100);
  ASSERT_TRUE(view.has_value());
  // The notes planted above are by "mallory", so a note by alice could come only from the padded
  // line. The body is shortened to keep a failure message readable.
  for (const auto& note : view->notes) EXPECT_NE(note.author, "alice (claude)") << note.body.substr(0, 20);
  EXPECT_EQ(alice->finish(), 0);
}

// Each file is refused for its own reason, and the test checks the exit code, the message and that
// nothing on disk has changed.
TEST_F(ProgramTest, AFileItDoesNotKnowIsRefusedAtStartAndLeftAlone) {
  const auto run_sql = [](const std::filesystem::path& db, const std::string& sql) {
    return vellicor::testing::run_program({"sqlite3", db.string(), sql}).exit_code;
  };
  const auto legacy = dir_ / "legacy.sqlite";
  ASSERT_EQ(run_sql(legacy,
                    "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                    "repo_path TEXT NOT NULL, created_at INTEGER NOT NULL);"),
            0);
  // The brain's own tables under another program's id, and the app's brain with a trigger added.
  const auto other_id = dir_ / "other-id.sqlite";
  const auto triggered = dir_ / "triggered.sqlite";
  // Both begin as brains made by the app, so each differs from a good one by just the statement
  // that follows.
  for (const auto& path : {other_id, triggered}) ASSERT_TRUE(brain::Brain::open(path).has_value());
  ASSERT_EQ(run_sql(other_id, "PRAGMA application_id=1234;"), 0);
  // A trigger runs inside whichever connection does the insert. With this one in place, each
  // posted note would empty the notes table.
  ASSERT_EQ(run_sql(triggered, "CREATE TRIGGER stamp AFTER INSERT ON notes BEGIN DELETE FROM notes; END;"), 0);
  // A link to a file that is not there.
  const auto dangling = dir_ / "dangling.sqlite";
  std::filesystem::create_symlink(dir_ / "nowhere.sqlite", dangling);
  const auto missing = dir_ / "missing.sqlite";

  struct Case {
    std::filesystem::path db;
    std::string reason;
  };
  const Case cases[] = {
      {legacy, "belongs to another program; it was left as it is"},
      {other_id, "belongs to another program; it was left as it is"},
      {triggered, "belongs to another program; it was left as it is"},
      {dangling, "is a symbolic link to a missing file; it was left as it is"},
      {missing, "could not be checked: unable to open database file; it was left as it is"},
  };
  for (const Case& c : cases) {
    // Read before the program starts, to be compared with the same file after it has exited.
    const std::string bytes = read_file_or_empty(c.db);
    auto process = start("alice", "sess-a", "shop", c.db);
    ASSERT_TRUE(process);
    // Exit code 1 stands for a brain that cannot be used; a wrong command line gives 2, as the
    // last test shows.
    EXPECT_EQ(process->finish(), 1);
    EXPECT_THAT(process->error_output(), HasSubstr("vellicor-brain-mcp: cannot use the brain " + c.db.string() +
                                                   ": database error: " + c.db.string() + " " + c.reason));
    // Byte for byte: not even switched to the write-ahead log.
    EXPECT_TRUE(read_file_or_empty(c.db) == bytes) << c.db;
    // SQLite makes these two beside a database it uses in write-ahead mode, so finding either
    // would mean that the program had gone further than looking.
    EXPECT_FALSE(std::filesystem::exists(c.db.string() + "-wal")) << c.db;
    EXPECT_FALSE(std::filesystem::exists(c.db.string() + "-shm")) << c.db;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The link's target is checked as well, since opening a database through a dangling link could
  // create the file at the far end.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere.sqlite"));
  // Asks SQLite itself and not just the bytes: the table still has its four columns, with none
  // added by a schema upgrade.
  EXPECT_EQ(vellicor::testing::run_program(
                {"sqlite3", legacy.string(), "SELECT group_concat(name) FROM pragma_table_info('projects');"})
                .output,
            "id,name,repo_path,created_at\n");
}

// Copies of the running brain as backups, sync tools and a half-followed move leave them: the file
// and its -wal without the -shm, and the -wal (with its -shm) beside an emptied or a missing file.
// The program makes and deletes nothing of them: a copy without its -shm waits until the app has
// opened it, and a -wal without its file is the app's to set aside.
TEST_F(ProgramTest, CopiesOfTheRunningBrainAreLeftAsTheyAreUntilTheAppHasOpenedThem) {
  // The app still has the brain open, so recent rows may be in the -wal alone. With an empty -wal
  // the copies below would not show the case this test is about.
  ASSERT_GT(std::filesystem::file_size(db_.string() + "-wal"), 0u);
  const auto copy = dir_ / "copy.sqlite";
  const auto emptied = dir_ / "emptied.sqlite";
  const auto moved = dir_ / "moved.sqlite";
  // The empty suffix stands for the database file itself, so {"", "-wal"} copies the file and its
  // log but leaves out the -shm.
  const auto copied = [&](const std::filesystem::path& to, std::initializer_list<const char*> suffixes) {
    for (const char* suffix : suffixes) std::filesystem::copy_file(db_.string() + suffix, to.string() + suffix);
  };
  copied(copy, {"", "-wal"});
  ASSERT_TRUE(write_file_atomic(emptied, ""));
  copied(emptied, {"-wal", "-shm"});
  copied(moved, {"-wal", "-shm"});
  // Puts the state of all four files into one string. A missing file reads " absent" and an empty
  // one "=", so a file that was created empty still counts as a change.
  const auto files = [](const std::filesystem::path& db) {
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::filesystem::path file = db.string() + suffix;
      all += std::string(suffix) + (std::filesystem::exists(file) ? "=" + read_file_or_empty(file) : " absent") + "\n";
    }
    return all;
  };
  const std::string not_yet = "is not a brain the app has opened yet; it was left as it is";
  const struct {
    std::filesystem::path db;
    std::string reason;
  } cases[] = {
      {copy, not_yet},
      {emptied, not_yet},
      {moved, "could not be checked: unable to open database file; it was left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    const std::string before = files(c.db);
    auto process = start("alice", "sess-a", "shop", c.db);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->finish(), 1);
    EXPECT_THAT(process->error_output(), HasSubstr("database error: " + c.db.string() + " " + c.reason));
    // Compared inside EXPECT_TRUE, so a failure does not print whole database files.
    EXPECT_TRUE(files(c.db) == before);
  }

  // Once the app has opened the copy, the program serves it, every row there.
  const auto opened = brain::Brain::open(copy);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto alice = start("alice", "sess-a", "shop", copy);
  ASSERT_TRUE(alice);
  initialize(*alice);
  ASSERT_TRUE(alice->send(request_line(1, "tools/call", call("brain_context", Json::object()))));
  const auto reply = alice->read_json();
  ASSERT_TRUE(reply.has_value()) << alice->error_output();
  EXPECT_EQ(tool_text(*reply)["project"]["name"], "Shop") << reply->dump();
  EXPECT_EQ(alice->finish(), 0) << alice->error_output();
}

// What database browsers and scripts run on a database, SQLite's own statistics, leaves the brain
// the program's to serve.
TEST_F(ProgramTest, ServesTheBrainAfterSqlitesOwnUpkeep) {
  const auto task = add_task("shop", "Fix login");
  const char* upkeeps[] = {"ANALYZE;", "SELECT count(*) FROM tasks WHERE project_id='shop'; PRAGMA optimize;"};
  for (const char* upkeep : upkeeps) {
    SCOPED_TRACE(upkeep);
    // Removes the statistics table so that each round starts without it; otherwise the second
    // round would find the one made by ANALYZE.
    ASSERT_EQ(vellicor::testing::run_program({"sqlite3", db_.string(), "DROP TABLE IF EXISTS sqlite_stat1;"}).exit_code,
              0);
    // The count at the end proves that the upkeep did create sqlite_stat1. The second upkeep
    // prints its own count first, giving "1" on two lines, so only the end of the output is
    // compared.
    const auto run = vellicor::testing::run_program(
        {"sqlite3", db_.string(),
         std::string(upkeep) + "SELECT count(*) FROM sqlite_master WHERE name='sqlite_stat1';"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(run.output.ends_with("1\n")) << run.output;
    auto alice = start("alice", "sess-a");
    ASSERT_TRUE(alice);
    initialize(*alice);
    ASSERT_TRUE(alice->send(request_line(1, "tools/call", call("brain_context", Json::object()))));
    const auto reply = alice->read_json();
    ASSERT_TRUE(reply.has_value()) << alice->error_output();
    EXPECT_EQ((*reply)["result"]["isError"], false) << reply->dump();
    EXPECT_EQ(tool_text(*reply)["tasks"][0]["id"], task) << reply->dump();
    EXPECT_EQ(alice->finish(), 0) << alice->error_output();
  }
}

// Values over the length SQLite may load, written straight into the file: the tools read them cut
// and still claim and review their rows.
TEST_F(ProgramTest, ValuesTooLongToLoadFailNoTool) {
  ASSERT_TRUE(app_->set_reviewer("shop", "alice"));
  const auto task = add_task("shop", "Fix login");
  auto carol = brain::AgentBrain::open(db_, "shop", brain::AuthorIdentity{"carol", "codex", "sess-c"});
  ASSERT_TRUE(carol.has_value());
  auto waiting = (*carol)->hand_off(brain::HandoffRequest{.summary = "Cache added"});
  ASSERT_TRUE(waiting.has_value());
  // An SQL expression and not the text itself: 1,048,576 zero bytes become 2,097,152 characters
  // inside SQLite, so the command stays small.
  const std::string huge = "replace(hex(zeroblob(1048576)),'0','x')";
  // Puts the long value into columns of rows the tools must read or change, carol's handoff and
  // the task, and adds a handoff to alice whose sender and status are that long too.
  ASSERT_EQ(vellicor::testing::run_program(
                {"sqlite3", db_.string(),
                 "UPDATE handoffs SET to_agent=" + huge + ", summary=" + huge + "; UPDATE tasks SET detail=" + huge +
                     "; INSERT INTO handoffs (project_id,from_agent,from_session,to_agent,status,summary,created_at) "
                     "VALUES ('shop'," +
                     huge + ",'s','alice'," + huge + ",'x',1);"})
                .exit_code,
            0);
  auto alice = start("alice", "sess-a");
  ASSERT_TRUE(alice);
  initialize(*alice);
  const std::string cut = std::string(brain::kMaxTextBytes, 'x') + "\u2026";
  // Context only reads, while the claim and the review must also update rows that hold long
  // values. The ids were taken before the update and are still good.
  const Json calls[] = {call("brain_context", Json::object()), call("brain_claim_task", {{"task_id", task}}),
                        call("brain_review", {{"handoff_id", waiting->id}, {"verdict", "approved"}})};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(alice->send(request_line(i + 1, "tools/call", calls[i])));
    const auto reply = alice->read_json(60s);
    ASSERT_TRUE(reply.has_value()) << alice->error_output();
    EXPECT_EQ((*reply)["result"]["isError"], false) << tool_text(*reply).dump().substr(0, 300);
    // Only the first reply carries the list of waiting reviews; the claim and the review just have
    // to succeed.
    if (i == 0) {
      EXPECT_EQ(tool_text(*reply)["reviews_waiting"][0]["summary"], Json::parse("\"" + cut + "\""));
    }
  }
  EXPECT_EQ(alice->finish(), 0);
}

TEST_F(ProgramTest, AWrongCommandLineExitsWithUsage) {
  auto process = LineProcess::start(VELLICOR_BRAIN_MCP, {"--db", db_.string()});
  ASSERT_TRUE(process.has_value());
  // With --db given, --project is the first of the four empty slots, so it is the one named. The
  // code is 2, and the usage text follows the error.
  EXPECT_EQ(process->finish(), 2);
  EXPECT_THAT(process->error_output(), HasSubstr("vellicor-brain-mcp: --project is missing\nusage:"));
}

}  // namespace
}  // namespace vellicor::brain_mcp
