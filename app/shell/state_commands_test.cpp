/*
 * Runs the state commands through a real Dispatcher and compares the answers, and for ui_ready the
 * measure file too. Each test sets up a Fixture, changes its state where needed and calls run,
 * which waits for the answer. The last test checks the elapsed time and the file's text without a
 * dispatcher.
 */
#include "app/shell/state_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/measure_file.h"
#include "app/shell/test_recorders.h"
#include "core/base/files.h"
#include "core/testing/kit.h"

namespace vellicor::shell {
namespace {

using testing::AnswerBox;
using testing::make_call;
using vellicor::testing::ScopedEnv;
using vellicor::testing::ScratchDir;

// Members are destroyed in reverse order, so the dispatcher goes before the runtime whose executor
// it was given. `state` is shared with the command context, which is why tests can still change it
// after construction.
struct Fixture {
  async::Runtime rt{2};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::unique_ptr<Dispatcher> dispatcher;

  Fixture() {
    CommandTable table;
    add_state_commands(table);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), CommandContext{state, AppHandle{}}, rt.executor());
  }

  Answer run(std::string name, Payload payload = Json::object()) {
    auto box = std::make_shared<AnswerBox>();
    Call call = make_call(std::move(name), std::move(payload), box);
    // A name missing from the table should fail here, before the wait for an answer.
    EXPECT_TRUE(dispatcher->dispatch(call));
    return box->wait().value();
  }
};

TEST(StateCommands, SnapshotListsItsSixMembersInDeclaredOrder) {
  Fixture f;
  f.state->warnings = {"Claude Code (claude) was not found", "Codex (codex) was not found"};
  const Answer answer = f.run("snapshot");
  EXPECT_EQ(answer.body,
            R"({"providers":[],"missing_providers":["Claude Code (claude) was not found","Codex (codex) was not found"],)"
            R"("profiles":[],"projects":[],"sessions":[],"approvals":[]})");
}

TEST(StateCommands, CommandsWithoutJsonParametersServeABytesPayload) {
  Fixture f;
  // Neither handler reads its arguments, so a payload that is not JSON makes no difference.
  EXPECT_EQ(f.run("snapshot", BytesPayload{"xyz"}).kind, Answer::Kind::json);
  EXPECT_EQ(f.run("ui_ready", BytesPayload{"xyz"}).kind, Answer::Kind::json);
}

TEST(StateCommands, UiReadyWritesTheMeasureFile) {
  ScratchDir dir;
  const auto file = dir.path() / "measure.json";
  // Longer than the new text, so leftovers of the old content would break the exact comparison at
  // the end.
  write_file_atomic(file, "an older, much longer content that must go away entirely\n").value();
  ScopedEnv env("VELLICOR_MEASURE_FILE", file.string());
  Fixture f;
  // Moving the start back gives at least 1500 ms without sleeping. The upper bound of 60000 leaves
  // room for a slow machine and still catches a wrong unit or origin.
  f.state->started = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
  const Answer answer = f.run("ui_ready");
  ASSERT_EQ(answer.kind, Answer::Kind::json);
  const auto ms = std::stoull(answer.body);
  EXPECT_GE(ms, 1500u);
  EXPECT_LT(ms, 60000u);
  EXPECT_EQ(read_file(file).value(), "{\"ui_ready_ms\": " + answer.body + "}\n");
}

TEST(StateCommands, UiReadyAnswersEvenWhenTheMeasureFileCannotBeWritten) {
  ScratchDir dir;
  // The parent folder is missing, which makes the write fail.
  const auto file = dir.path() / "no-such-folder" / "measure.json";
  ScopedEnv env("VELLICOR_MEASURE_FILE", file.string());
  Fixture f;
  f.state->started = std::chrono::steady_clock::now();
  const Answer answer = f.run("ui_ready");
  EXPECT_EQ(answer.kind, Answer::Kind::json);
  EXPECT_FALSE(answer.body.empty());
  // No character other than a digit may occur. An empty body would pass this too, hence the check
  // before it.
  EXPECT_EQ(answer.body.find_first_not_of("0123456789"), std::string::npos) << answer.body;
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(StateCommands, UiReadyWritesNothingWhenTheVariableIsNotUtf8) {
  ScratchDir dir;
  // The byte FF never occurs in UTF-8, but a Linux file name may hold it, so the missing file is
  // not explained by the name being impossible.
  const std::string name = (dir.path() / "bad\xff.json").string();
  ScopedEnv env("VELLICOR_MEASURE_FILE", name);
  Fixture f;
  f.run("ui_ready");
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(MeasureFile, ElapsedDropsTheFraction) {
  const auto t0 = std::chrono::steady_clock::time_point{};
  // 1999 microseconds are 1.999 ms and count as 1.
  EXPECT_EQ(elapsed_ms(t0, t0 + std::chrono::microseconds(1999)), 1u);
  EXPECT_EQ(elapsed_ms(t0, t0), 0u);
  // An end before the start gives 0; an unsigned conversion of the negative span would give a huge
  // number instead.
  EXPECT_EQ(elapsed_ms(t0 + std::chrono::seconds(1), t0), 0u);
  EXPECT_EQ(measure_text(612), "{\"ui_ready_ms\": 612}\n");
}

}  // namespace
}  // namespace vellicor::shell
