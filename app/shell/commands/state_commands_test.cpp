/*
 * Checks the state commands: the exact shape and order of the snapshot, the worktree it names for
 * each session, and the limits on brain lists and output pages. The later tests cover the resource
 * figures and the start-up measure, with its file and its rounding. Most tests call the commands
 * as the page would, but set up what no command offers directly: approvals, output rows, worktrees
 * and the start time.
 */
#include "app/shell/commands/state_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/shell/commands/measure_file.h"
#include "app/shell/testing/commands_fixture.h"
#include "core/base/files.h"
#include "core/testing/kit.h"

namespace vellicor::shell {

using records::ApprovalKind;
using records::ApprovalRequest;
using records::OutputKind;

namespace {

using testing::CommandsTest;
using vellicor::testing::ScopedEnv;

// Lists an object's keys as they were parsed. It needs OrderedJson, since a plain Json would sort
// them and hide a wrong order.
std::vector<std::string> keys_in_order(const OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

using StateCommands = CommandsTest;

TEST_F(StateCommands, SnapshotWritesItsRecordInOrderAndItsListsInTheirOwnForms) {
  start_commands({"codex", "fake-claude", "claude"});
  // Set by hand, since the snapshot copies the state's warnings into "missing_providers"
  // unchanged.
  state_->warnings = {"Codex (codex) was not found"};
  const Json profile = ok("add_profile", Json{{"provider", "codex"}, {"label", "Work"}});
  ok("add_project", Json{{"name", "Demo"}, {"path", make_repo("demo").string()}});
  ApprovalRequest request;
  request.session_id = "s1";
  request.kind = ApprovalKind::command;
  request.title = "Bash";
  request.action = "ls";
  auto opened = supervisor_->approvals()->open(request);

  const Answer answer = call("snapshot");
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.body;
  // Parsed with the order kept, so the checks below see the text as it was written.
  const OrderedJson snapshot = OrderedJson::parse(answer.body);
  EXPECT_EQ(keys_in_order(snapshot), (std::vector<std::string>{"providers", "missing_providers", "profiles", "projects",
                                                               "sessions", "approvals"}));
  // Sorted by id, although the fixture was started with codex first; the keys of each entry are in
  // alphabetical order too.
  EXPECT_EQ(dump_compact(snapshot["providers"]),
            R"([{"fake":false,"id":"claude","name":"Scripted"},{"fake":false,"id":"codex","name":"Scripted"},)"
            R"({"fake":true,"id":"fake-claude","name":"Scripted"}])");
  EXPECT_EQ(dump_compact(snapshot["missing_providers"]), R"(["Codex (codex) was not found"])");
  ASSERT_EQ(snapshot["profiles"].size(), 1u);
  // "status" is not part of the stored profile: the snapshot adds it to each entry.
  EXPECT_EQ(keys_in_order(snapshot["profiles"][0]),
            (std::vector<std::string>{"dir", "id", "label", "provider", "status"}));
  EXPECT_EQ(snapshot["profiles"][0]["id"], profile["id"]);
  EXPECT_EQ(dump_compact(snapshot["profiles"][0]["status"]), R"({"state":"unknown"})");
  ASSERT_EQ(snapshot["projects"].size(), 1u);
  EXPECT_EQ(keys_in_order(snapshot["projects"][0]),
            (std::vector<std::string>{"created_at", "id", "name", "repo_path", "reviewer"}));
  EXPECT_TRUE(snapshot["projects"][0]["reviewer"].is_null());
  ASSERT_EQ(snapshot["approvals"].size(), 1u);
  const OrderedJson& approval = snapshot["approvals"][0];
  // Unlike profiles and projects, an approval keeps its fields in declared order, with "id" first
  // and "resolved_at" last.
  EXPECT_EQ(keys_in_order(approval),
            (std::vector<std::string>{"id", "session_id", "agent_name", "provider", "project_id", "project_name",
                                      "profile_label", "kind", "title", "action", "cwd", "reason", "provider_ref",
                                      "state", "created_at", "resolved_at"}));
  EXPECT_EQ(approval["id"], opened.approval.id);
  // Fields without a value are written as null and not left out.
  EXPECT_TRUE(approval["cwd"].is_null() && approval["reason"].is_null() && approval["resolved_at"].is_null());
  EXPECT_EQ(approval["state"], "pending");
}

// Whether a worktree agent's folder exists is known only from the disk: a start that failed before
// git made the worktree (a branch name git refuses) leaves none, and the page must not offer to
// remove it or speak of its branch.
TEST_F(StateCommands, SnapshotNamesTheWorktreeOfEachSessionWhoseStartMadeIt) {
  start_commands();
  const Json project = ok("add_project", Json{{"name", "Demo"}, {"path", make_repo("demo").string()}});
  const Json profile = ok("add_profile", Json{{"provider", "claude"}, {"label", "Work"}});
  // Creates a session record and gives back its id; no worktree exists until prepare_worktree is
  // called below.
  const auto create = [&](const std::string& name, const std::string& branch, bool use_worktree) {
    const Json spec = {{"id", ""},
                       {"name", name},
                       {"provider", "claude"},
                       {"project_id", project["id"]},
                       {"profile_id", profile["id"]},
                       {"branch", branch},
                       {"use_worktree", use_worktree}};
    return ok("create_session", Json{{"spec", spec}})["id"].get<std::string>();
  };
  const std::string made = create("Made", "vellicor/made", true);
  // The branch name is accepted when the session is created; git refuses it only when the worktree
  // is to be made.
  const std::string refused = create("Refused", "bad branch..name", true);
  const std::string without = create("Without", "", false);
  const auto stored = supervisor_->brain()->projects();
  ASSERT_TRUE(stored.has_value());
  // Returns the record by value, because the list it is found in ends with the lambda.
  const auto record = [&](const std::string& id) {
    const auto sessions = supervisor_->sessions();
    return *std::ranges::find(sessions, id, [](const auto& r) { return r.spec.id; });
  };
  // Makes the worktree directly through the supervisor, so the test needs no agent run.
  const auto folder = supervisor_->prepare_worktree(record(made).spec, stored->front());
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  const auto failed = supervisor_->prepare_worktree(record(refused).spec, stored->front());
  ASSERT_FALSE(failed.has_value());
  // Looks for git's own words, to be sure that it failed over the branch name and for no other
  // reason.
  EXPECT_NE(failed.error().message().find("fatal: 'bad branch..name' is not a valid branch name"), std::string::npos)
      << failed.error().message();

  const auto worktrees = [&] {
    std::map<std::string, Json> out;
    const Json snapshot = ok("snapshot");
    // A missing key becomes the text "(no key)", so it cannot pass for the null expected of a
    // session without a folder. The map makes the order of the sessions irrelevant.
    for (const Json& session : snapshot["sessions"]) out[session["id"]] = session.value("worktree", Json("(no key)"));
    return out;
  };
  EXPECT_EQ(worktrees(), (std::map<std::string, Json>{
                             {made, Json(folder->string())}, {refused, Json(nullptr)}, {without, Json(nullptr)}}));

  // Removed behind our back, it is gone from the next snapshot too.
  std::filesystem::remove_all(*folder);
  // The path is not remembered: each snapshot looks at the disk again.
  EXPECT_EQ(worktrees()[made], nullptr);
}

TEST_F(StateCommands, CommandsWithoutJsonParametersServeABytesPayload) {
  start_commands();
  // These commands read no arguments, so the form of the payload does not matter to them; brain
  // needs a key and has to refuse it.
  for (const char* name : {"snapshot", "ui_ready", "resources", "term_list"}) {
    EXPECT_EQ(call(name, BytesPayload{"xyz"}).kind, Answer::Kind::json) << name;
  }
  EXPECT_EQ(error("brain", BytesPayload{"xyz"}),
            "invalid args `projectId` for command `brain`: command brain expected a value for key projectId but the "
            "IPC call used a bytes payload");
}

TEST_F(StateCommands, BrainAnswersTheViewOrTheStoreError) {
  start_commands();
  EXPECT_EQ(error("brain", Json{{"projectId", "nope"}}), "project nope not found");
  ok("add_project", Json{{"name", "Demo"}, {"path", make_repo("demo").string()}});
  ok("add_task", Json{{"projectId", "demo"}, {"title", "Write it"}, {"detail", ""}});
  const Json view = ok("brain", Json{{"projectId", "demo"}});
  EXPECT_EQ(view["project"]["id"], "demo");
  ASSERT_EQ(view["tasks"].size(), 1u);
  EXPECT_EQ(view["tasks"][0]["title"], "Write it");
  // Lists with nothing in them are empty arrays, not null.
  EXPECT_EQ(view["notes"], Json::array());
  EXPECT_EQ(view["handoffs"], Json::array());
}

TEST_F(StateCommands, BrainListsTheNewestHundredNotesOldestFirst) {
  start_commands();
  ok("add_project", Json{{"name", "Demo"}, {"path", make_repo("demo").string()}});
  std::string sql = "BEGIN;";
  // Writes the notes straight into the database, with created_at equal to the number in the body,
  // so age and name agree: n0 is the oldest and n149 the newest.
  for (int i = 0; i < 150; ++i) {
    sql +=
        "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES "
        "('demo','progress','n" +
        std::to_string(i) + "','codex','s1'," + std::to_string(i) + ");";
  }
  // One transaction for all rows: they are stored together or not at all.
  sql += "COMMIT;";
  // Needs the sqlite3 program on the machine; without it the assertion below stops the test.
  const auto run = vellicor::testing::run_program({"sqlite3", "-batch", supervisor_->brain_db().string(), sql});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const Json view = ok("brain", Json{{"projectId", "demo"}});
  ASSERT_EQ(view["notes"].size(), 100u);
  // 150 notes less the newest 100 leaves n0 to n49 out, so the list begins at n50.
  EXPECT_EQ(view["notes"][0]["body"], "n50");
  EXPECT_EQ(view["notes"][99]["body"], "n149");
}

TEST_F(StateCommands, OutputPagesAreClampedAndStartAtTheOldestRowKept) {
  start_commands();
  // 6200 rows: the log keeps the newest 5000, rows 1200 to 6199.
  for (int i = 0; i < 6200; ++i) supervisor_->output()->push("s1", OutputKind::agent, "row " + std::to_string(i));
  // Each case gives the start and count asked for, then the number of rows and the first sequence
  // number expected. Where no row is expected, first_seq is not looked at.
  const struct {
    std::uint64_t from;
    std::uint64_t count;
    std::size_t rows;
    std::uint64_t first_seq;
  } cases[] = {
      {0, 5000, 2000, 1200},    // older than the oldest row kept: from the oldest, at most 2000
      {6000, 5000, 200, 6000},  // up to the newest
      {3000, 10, 10, 3000},     // a plain page
      {0, 0, 0, 0},             // nothing asked, nothing given
      {6200, 100, 0, 0},        // beyond the newest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "/" + std::to_string(c.count));
    const Json page = ok("output", Json{{"id", "s1"}, {"from", c.from}, {"count", c.count}});
    // The same in every case, even for an empty page: these two tell of the log, which has dropped
    // rows 0 to 1199 but still counts them in its total.
    EXPECT_EQ(page["first"], 1200);
    EXPECT_EQ(page["total"], 6200);
    ASSERT_EQ(page["rows"].size(), c.rows);
    // An empty page has no first row, and rows - 1 would wrap round, as the type is unsigned.
    if (c.rows > 0) {
      EXPECT_EQ(page["rows"][0]["seq"], c.first_seq);
      // For the page from 6000 with 200 rows this is 6000 + 200 - 1 = 6199, the newest row, so no
      // row is missing or doubled.
      EXPECT_EQ(page["rows"][c.rows - 1]["seq"], c.first_seq + c.rows - 1);
      EXPECT_EQ(page["rows"][0]["text"], "row " + std::to_string(c.first_seq));
    }
  }
  // A session that never wrote anything is answered with an empty page and not with an error.
  const Answer unknown = call("output", Json{{"id", "never"}, {"from", 0}, {"count", 10}});
  EXPECT_EQ(unknown.body, R"({"first":0,"rows":[],"total":0})");
  const Answer one = call("output", Json{{"id", "s1"}, {"from", 6199}, {"count", 1}});
  // Compared only as far as "ts", whose value changes from run to run.
  EXPECT_TRUE(one.body.starts_with(R"({"first":1200,"rows":[{"kind":"agent","seq":6199,"text":"row 6199","ts":)"))
      << one.body;
}

TEST_F(StateCommands, ResourcesCountTheProgramItself) {
  start_commands();
  const Json figures = ok("resources");
  // At least the test's own process is counted, so neither figure can be zero.
  EXPECT_GE(figures["app"]["processes"].get<int>(), 1);
  EXPECT_GT(figures["app"]["memory_bytes"].get<std::uint64_t>(), 0u);
  // Sessions are keyed in an object, so with none tracked it is {} and not an empty array.
  EXPECT_EQ(figures["sessions"], Json::object());
  EXPECT_FALSE(figures["app_process_names"].empty());
}

TEST_F(StateCommands, UiReadyWritesTheMeasureFile) {
  const auto file = root_ / "measure.json";
  std::filesystem::create_directories(root_);
  // Longer than the new text, so a write that did not cut the file would leave some of it behind
  // and fail the comparison at the end.
  write_file_atomic(file, "an older, much longer content that must go away entirely\n").value();
  ScopedEnv env("VELLICOR_MEASURE_FILE", file.string());
  start_commands();
  // Moves the start 1500 ms into the past, which gives a known lower bound without waiting.
  state_->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
  const Answer answer = call("ui_ready");
  // Read after the call has returned, so the time up to here is an upper bound for the answer,
  // however slow the machine is.
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_EQ(answer.kind, Answer::Kind::json);
  const auto ms = std::stoull(answer.body);
  // Milliseconds from the start to the call, however long the call itself took.
  EXPECT_GE(ms, 1500u);
  EXPECT_LE(ms, elapsed_ms(state_->started, answered));
  // The file must hold the very number that was answered, so the time is measured once and used
  // for both.
  EXPECT_EQ(read_file(file).value(), "{\"ui_ready_ms\": " + answer.body + "}\n");
}

TEST_F(StateCommands, UiReadyAnswersEvenWhenTheMeasureFileCannotBeWritten) {
  // The parent folder does not exist, so the write must fail; it must not be created on the way
  // either, as the last check shows.
  const auto file = root_ / "no-such-folder" / "measure.json";
  ScopedEnv env("VELLICOR_MEASURE_FILE", file.string());
  start_commands();
  const Answer answer = call("ui_ready");
  EXPECT_EQ(answer.kind, Answer::Kind::json);
  EXPECT_FALSE(answer.body.empty());
  // The body is a bare number: digits only, with no sign, fraction or quotes.
  EXPECT_EQ(answer.body.find_first_not_of("0123456789"), std::string::npos) << answer.body;
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StateCommands, UiReadyWritesNothingWhenTheVariableIsNotUtf8) {
  // The byte 0xff cannot occur in UTF-8, but file systems that take any bytes would allow the
  // name, so the file's absence shows that the value was not used.
  const std::string name = (root_ / "bad\xff.json").string();
  ScopedEnv env("VELLICOR_MEASURE_FILE", name);
  start_commands();
  call("ui_ready");
  EXPECT_FALSE(std::filesystem::exists(name));
}

// Whole milliseconds only: 1999 microseconds give 1, not 2. An end before the start gives 0, where
// a negative difference turned into the unsigned result would be a huge number.
TEST(MeasureFile, ElapsedDropsTheFraction) {
  const auto t0 = std::chrono::steady_clock::time_point{};
  EXPECT_EQ(elapsed_ms(t0, t0 + std::chrono::microseconds(1999)), 1u);
  EXPECT_EQ(elapsed_ms(t0, t0), 0u);
  EXPECT_EQ(elapsed_ms(t0 + std::chrono::seconds(1), t0), 0u);
  EXPECT_EQ(measure_text(612), "{\"ui_ready_ms\": 612}\n");
}

}  // namespace
}  // namespace vellicor::shell
