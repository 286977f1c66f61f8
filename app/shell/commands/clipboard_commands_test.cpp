/*
 * Runs the clipboard commands through a real dispatcher, with one recording host serving as
 * events, channels and clipboard. Each call waits for its answer, so a test reads as a sequence of
 * finished commands. What a read answers is checked separately from what the host holds, so a
 * fault in writing can be told from one in reading.
 */
#include "app/shell/commands/clipboard_commands.h"

#include <gtest/gtest.h>

#include "app/shell/testing/recorders.h"

namespace vellicor::shell {
namespace {

using testing::AnswerBox;
using testing::make_call;
using testing::RecordingHost;

class ClipboardCommands : public ::testing::Test {
 protected:
  // The clipboard commands over `clipboard` (none: a program without a desktop).
  void serve(std::shared_ptr<Clipboard> clipboard) {
    // The table is moved into the dispatcher, so the commands have to be added first. A second
    // call replaces the dispatcher made by SetUp.
    CommandTable table;
    add_clipboard_commands(table);
    dispatcher_ = std::make_unique<Dispatcher>(
        std::move(table),
        CommandContext{std::make_shared<AppState>(), AppHandle{host_, host_, rt_.executor(), clipboard}},
        rt_.executor());
  }
  void SetUp() override { serve(host_); }

  // Waiting on the box covers deferred and immediate commands alike. When the wait yields nothing,
  // the caller gets a failure reading "no answer", which then fails its comparison.
  Answer call(std::string name, Json args) {
    auto box = std::make_shared<AnswerBox>();
    Call c = make_call(std::move(name), std::move(args), box);
    EXPECT_TRUE(dispatcher_->dispatch(c));
    return box->wait().value_or(Answer::failure("no answer"));
  }

  // Declared first and so destroyed last: the dispatcher, which was given this runtime's executor,
  // goes before it.
  async::Runtime rt_{2};
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(ClipboardCommands, EachSelectionHoldsWhatWasWrittenToIt) {
  // A selection that was never written reads as null, not as an empty string.
  EXPECT_EQ(call("clipboard_read_text", {{"selection", "clipboard"}}).body, "null");
  EXPECT_EQ(call("clipboard_read_text", {{"selection", "primary"}}).body, "null");

  // Both selections are written, with different texts, before either is read back, so a mix-up
  // between them would show. The first text has a line break and a non-ASCII letter: the answer
  // escapes the former and keeps the latter as it is.
  EXPECT_EQ(call("clipboard_write_text", {{"selection", "clipboard"}, {"text", "ls -l\nécho"}}).body, "null");
  EXPECT_EQ(call("clipboard_write_text", {{"selection", "primary"}, {"text", "selected"}}).body, "null");
  EXPECT_EQ(host_->held_text(Selection::clipboard), "ls -l\nécho");
  EXPECT_EQ(host_->held_text(Selection::primary), "selected");
  EXPECT_EQ(call("clipboard_read_text", {{"selection", "clipboard"}}).body, R"("ls -l\nécho")");
  EXPECT_EQ(call("clipboard_read_text", {{"selection", "primary"}}).body, R"("selected")");
}

TEST_F(ClipboardCommands, RefusesAnUnknownSelectionOrAMissingText) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"clipboard_read_text", Json::object(),
       "invalid args `selection` for command `clipboard_read_text`: command clipboard_read_text missing required key "
       "selection"},
      {"clipboard_read_text",
       {{"selection", "secondary"}},
       "invalid args `selection` for command `clipboard_read_text`: expected \"clipboard\" or \"primary\""},
      {"clipboard_write_text",
       {{"selection", "Primary"}, {"text", "x"}},
       "invalid args `selection` for command `clipboard_write_text`: expected \"clipboard\" or \"primary\""},
      {"clipboard_write_text",
       {{"selection", "primary"}},
       "invalid args `text` for command `clipboard_write_text`: command clipboard_write_text missing required key "
       "text"},
  };
  for (const Case& c : cases) {
    const Answer answer = call(c.command, c.args);
    EXPECT_TRUE(answer.is_error()) << c.args.dump();
    EXPECT_EQ(answer.body, c.error);
  }
  // The last case names a valid selection but lacks its text. The selection must still be empty
  // afterwards, which shows that a failed write leaves nothing behind.
  EXPECT_EQ(host_->held_text(Selection::primary), std::nullopt);
}

TEST_F(ClipboardCommands, WithoutAClipboardBothFail) {
  // The arguments below are valid, so the absent clipboard is the one thing left to report.
  serve(nullptr);
  EXPECT_EQ(call("clipboard_read_text", {{"selection", "clipboard"}}).body, "no clipboard");
  EXPECT_EQ(call("clipboard_write_text", {{"selection", "clipboard"}, {"text", "x"}}).body, "no clipboard");
}

}  // namespace
}  // namespace vellicor::shell
