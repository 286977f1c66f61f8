/*
 * Drives the terminal commands through the dispatcher against real shells, and the terminal
 * callback directly where the order of two openings matters. Most tests open a shell on a numbered
 * channel, write a command and wait for its result on that channel or for the exit event. The
 * commands print computed values, so an expected text such as "one-2" cannot come from the echo of
 * the typed line, which holds the unevaluated expression. The overflow test puts a page with a
 * small backlog behind the dispatcher in place of the usual transport.
 */
#include "app/shell/commands/terminal_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/shell/commands/terminal_callback.h"
#include "app/shell/delivery/delivery_pump.h"
#include "app/shell/testing/commands_fixture.h"
#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/testing/kit.h"

namespace vellicor::shell {

using terminal::TerminalExit;
using terminal::TerminalOutput;

namespace {

using supervisor::Supervisor;
using vellicor::testing::eventually;
using vellicor::testing::ScopedEnv;

class TerminalCommands : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    start_commands();
  }

  // Opens a shell that belongs to no project, at 80 by 24, and returns the terminal's info.
  Json open_shell(const std::string& id, int channel_number) {
    return ok(
        "term_open_shell",
        Json{{"id", id}, {"projectId", nullptr}, {"cols", 80}, {"rows", 24}, {"onData", channel(channel_number)}});
  }

  // Set while the fixture is constructed, thus before any shell opens, so the tests do not depend
  // on the shell of whoever runs them.
  ScopedEnv shell_{"SHELL", "/bin/sh"};
};

TEST_F(TerminalCommands, ShellIdsAreCheckedBeforeAnythingOpens) {
  // In turn: the dash is missing, the case is wrong, the id is empty, a space comes first, and 6 +
  // 59 = 65 bytes is one too many.
  for (const std::string& id :
       std::vector<std::string>{"shell", "Shell-a", "", " shell-a", "shell-" + std::string(59, 'x')}) {
    EXPECT_EQ(error("term_open_shell", Json{{"id", id}, {"cols", 80}, {"rows", 24}, {"onData", channel(1)}}),
              "bad terminal id")
        << id;
    EXPECT_FALSE(state_->terminal_channels->contains(id)) << id;
  }
  // The shortest and the longest id allowed, 6 and 64 bytes.
  for (const std::string& id : std::vector<std::string>{"shell-", "shell-" + std::string(58, 'x')}) {
    EXPECT_EQ(open_shell(id, 2)["id"], id);
    EXPECT_EQ(call("term_close", Json{{"id", id}}).body, "null");
  }
  // The id is valid here, so the refusal comes from the width alone: 70000 is above 65535, the
  // largest u16.
  EXPECT_EQ(error("term_open_shell", Json{{"id", "shell-x"}, {"cols", 70000}, {"rows", 24}, {"onData", channel(1)}}),
            "invalid args `cols` for command `term_open_shell`: invalid value: integer `70000`, expected u16");
}

TEST_F(TerminalCommands, AShellStreamsToItsChannelUntilAttachMovesIt) {
  const Json info = open_shell("shell-a", 1);
  EXPECT_EQ(info["program"], "/bin/sh");
  ASSERT_TRUE(info["pid"].is_number_unsigned());
  EXPECT_EQ(call("term_write", Json{{"id", "shell-a"}, {"data", "echo one-$((1+1))\n"}}).body, "null");
  ASSERT_TRUE(host_->wait_for_channel(1, "one-2"));

  const Json listed = ok("term_list");
  ASSERT_EQ(listed.size(), 1u);
  // The list must describe the terminal exactly as the answer to its opening did.
  EXPECT_EQ(listed[0], info);
  const Json figures = ok("resources");
  ASSERT_TRUE(figures["sessions"].contains("shell-a")) << figures.dump();
  EXPECT_GE(figures["sessions"]["shell-a"]["processes"].get<int>(), 1);

  const Answer attached = call("term_attach", Json{{"id", "shell-a"}, {"onData", channel(2)}});
  ASSERT_EQ(attached.kind, Answer::Kind::bytes);
  EXPECT_NE(attached.body.find("one-2"), std::string::npos);
  // Smaller than the terminal accepts. `stty size` prints rows before columns, so the "2 10"
  // awaited below means that 5 by 1 was raised to 10 columns by 2 rows.
  EXPECT_EQ(call("term_resize", Json{{"id", "shell-a"}, {"cols", 5}, {"rows", 1}}).body, "null");
  ok("term_write", Json{{"id", "shell-a"}, {"data", "echo three-$((1+2)) $(stty size)\n"}});
  ASSERT_TRUE(host_->wait_for_channel(2, "three-3 2 10"));
  EXPECT_EQ(host_->channel(1).find("three-3"), std::string::npos) << "the old channel gets nothing more";

  EXPECT_EQ(call("term_close", Json{{"id", "shell-a"}}).body, "null");
  ASSERT_TRUE(host_->wait_for_event(R"("id":"shell-a","type":"term_exit")"));
  // The callback emits the event before it removes the channel, so the entry may still be there
  // for a moment once the event has been seen.
  EXPECT_TRUE(eventually([&] { return !state_->terminal_channels->contains("shell-a"); }));
  EXPECT_EQ(error("term_attach", Json{{"id", "shell-a"}, {"onData", channel(3)}}), "terminal is not running");
  // A failed attach must not leave the new channel in the map, where no exit would ever remove it.
  EXPECT_FALSE(state_->terminal_channels->contains("shell-a"));
  EXPECT_EQ(error("term_write", Json{{"id", "shell-a"}, {"data", "x"}}), "no terminal shell-a");
  EXPECT_EQ(error("term_resize", Json{{"id", "shell-a"}, {"cols", 80}, {"rows", 24}}), "no terminal shell-a");
  EXPECT_EQ(ok("term_list"), Json::array());
}

// The road to the page with a slow page at its end: batches of a `DeliveryPump` are read on the test
// thread (the main thread), a little at a time. It counts the bytes handed on for each channel.
class SlowPage : public ChannelTransport, public DeliveryPump::Host {
 public:
  // Counts the bytes before passing them to the pump, so the count includes those the pump later
  // drops on overflow. The lock covers the count alone and is released before the pump is called.
  bool send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) override {
    {
      std::lock_guard lock(m);
      handed[channel] += bytes.size();
    }
    return pump.send(page_load, channel, std::move(bytes));
  }
  std::size_t handed_on(std::uint32_t channel) {
    std::lock_guard lock(m);
    return handed[channel];
  }
  void retire(std::uint64_t page_load, std::uint32_t channel) override { pump.retire(page_load, channel); }
  // Only notes the wish; the test's loop does the draining on its own thread.
  void schedule_drain() override { wanted = true; }
  // Queues the batch unread. The pump is told that it is finished only when the loop calls
  // `finished`, which is what makes the page slow.
  bool deliver(const std::string& batch_json, std::uint64_t batch) override {
    batches.emplace_back(batch_json, batch);
    return true;
  }

  // Chunks of 16 KiB and a backlog of 64 KiB, small enough for the output of one `seq` to
  // overflow.
  static constexpr PumpLimits kLimits{.chunk_bytes = 16 << 10, .backlog_bytes = 64 << 10};
  DeliveryPump pump{*this, kLimits};
  std::atomic<bool> wanted = false;
  std::deque<std::pair<std::string, std::uint64_t>> batches;
  // Guards `handed` alone. `batches` needs no lock, being used only on the test thread.
  std::mutex m;
  std::map<std::uint32_t, std::size_t> handed;
};

TEST_F(TerminalCommands, AnOverflowingChannelEndsWithTheScrollbackShownOnceAndNoChunkTwiceOrOutOfOrder) {
  auto page = std::make_shared<SlowPage>();
  CommandTable table;
  add_app_commands(table);
  // Replaces the fixture's dispatcher with one over the same state whose channels lead to the slow
  // page. Events still go to the usual host.
  dispatcher_ = std::make_unique<Dispatcher>(
      std::move(table), CommandContext{state_, AppHandle{host_, page, rt_.executor(), host_}}, rt_.executor());
  std::uint32_t shown = 1;  // the channel the view reads
  open_shell("shell-f", static_cast<int>(shown));
  // Echo is off so that the typed line does not mix with the numbers. They come to 1,288,895 bytes
  // even before the terminal adds carriage returns, some twenty times the backlog.
  ok("term_write", Json{{"id", "shell-f"}, {"data", "stty -echo; seq 1 200000; echo end-$((1+1))\n"}});

  // As the terminal view does: bytes of the channel it reads are appended; an overflow notice for
  // it re-attaches on a new channel and shows the scrollback in place of everything before.
  std::string view;
  int overflows = 0;
  // The page holds its first batch until more than the backlog waits behind it on the channel the view
  // reads, so that channel overflows however fast the page and the shell are.
  bool held_first = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (view.find("end-2") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    // The flag is cleared before the drain, so a wish that arrives during it is kept for the next
    // round.
    if (page->wanted.exchange(false)) page->pump.drain();
    if (page->batches.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    auto [batch_json, batch] = std::move(page->batches.front());
    page->batches.pop_front();
    const Json items = Json::parse(batch_json);
    // An item starts with its kind, "c" for bytes or "o" for an overflow, and has the channel at
    // index 2 and base64 data at index 3. Items of a channel the view has left are skipped: their
    // bytes are covered by the scrollback it was given.
    for (const Json& item : items) {
      if (item[0] == "c" && item[2] == shown) view += base64_decode(item[3].get<std::string>()).value();
      if (item[0] == "o" && item[2] == shown) {
        ++overflows;
        // Takes effect at once, so later items of the same batch are already matched against the
        // new channel.
        ++shown;
        const Answer attached =
            call("term_attach", Json{{"id", "shell-f"}, {"onData", channel(static_cast<int>(shown))}});
        ASSERT_EQ(attached.kind, Answer::Kind::bytes);
        // Assigned, not appended: the scrollback repeats output the view has already shown.
        view = attached.body;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!held_first) {
      held_first = true;
      // 64 KiB + 16 KiB = 81,920 bytes: a full backlog plus one chunk as an allowance for what the
      // held batch carries.
      const std::size_t past_the_backlog = SlowPage::kLimits.backlog_bytes + SlowPage::kLimits.chunk_bytes;
      ASSERT_TRUE(eventually([&] { return page->handed_on(shown) > past_the_backlog; }, std::chrono::seconds(60)))
          << page->handed_on(shown) << " bytes were handed on";
    }
    // Comes after the wait above, since finishing the first batch earlier would let the pump empty
    // its backlog.
    page->pump.finished(batch);
  }
  ASSERT_NE(view.find("end-2"), std::string::npos) << "the end of the output reached the view";
  EXPECT_GE(overflows, 1);

  // After the first line (the scrollback may begin inside one), the numbers run without a gap, a
  // repeat or a step back up to the last one.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < view.size(); at = end + 1) {
    end = view.find('\n', at);
    if (end == std::string::npos) end = view.size();
    std::string line = view.substr(at, end - at);
    // The terminal ends lines with a carriage return and a newline, and the split removes only the
    // newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  const auto numeric = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  // 0 stands for no number seen yet, which works because `seq` starts at 1.
  int previous = 0;
  std::size_t counted = 0;
  for (std::size_t i = 1; i < lines.size() && lines[i] != "end-2"; ++i) {
    // Prompts and the typed command may appear before the first number, but nothing else may come
    // between numbers.
    if (!numeric(lines[i])) {
      EXPECT_EQ(previous, 0) << "line " << i << ": " << lines[i];
      continue;
    }
    const int n = std::stoi(lines[i]);
    if (previous != 0) {
      ASSERT_EQ(n, previous + 1) << "line " << i;
    }
    previous = n;
    ++counted;
  }
  EXPECT_EQ(previous, 200000);
  // Guards against a view that kept only the last few lines, where the sequence check would pass
  // with hardly anything to compare.
  EXPECT_GT(counted, 1000u);
  EXPECT_EQ(call("term_close", Json{{"id", "shell-f"}}).body, "null");
}

TEST_F(TerminalCommands, An8MiBPasteIntoCatArrivesByteForByte) {
  open_shell("shell-p", 1);
  const auto file = root_ / "pasted.txt";
  // Echo is turned off first, otherwise the whole paste would come back as output. The final echo
  // runs only once `cat` has ended, so it marks the file as complete.
  ok("term_write",
     Json{{"id", "shell-p"}, {"data", "stty -echo; cat > '" + file.string() + "'; echo pasted-$((1+1))\n"}});
  // Twice the writer's queue, in lines the terminal's line editing takes whole.
  std::string paste;
  for (int n = 0; paste.size() < (8u << 20); ++n) {
    paste +=
        "line " + std::to_string(n) + " The quick brown fox jumps over the lazy dog; pack my box with liquor jugs.\n";
  }
  // Answered once every byte was handed to cat.
  EXPECT_EQ(call("term_write", Json{{"id", "shell-p"}, {"data", paste}}).body, "null");
  // The end-of-file character. The paste ends with a newline, so it arrives at the start of a
  // line, where it makes `cat` read an end of input; within a line it would only flush what was
  // typed.
  ok("term_write", Json{{"id", "shell-p"}, {"data", "\x04"}});
  ASSERT_TRUE(host_->wait_for_channel(1, "pasted-2", std::chrono::seconds(60)));
  const std::string arrived = read_file_or_empty(file);
  EXPECT_EQ(arrived.size(), paste.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of 8 MiB.
  EXPECT_TRUE(arrived == paste) << "the file differs from the paste";
  EXPECT_EQ(call("term_close", Json{{"id", "shell-p"}}).body, "null");
}

TEST_F(TerminalCommands, AWriteTheChildDoesNotTakeNeverHoldsTheCallerAndReportsWhatEndedIt) {
  open_shell("shell-s", 1);
  // `exec` replaces the shell with `sleep`, so no process is left that reads the input. Raw mode
  // and no echo keep the terminal from processing it.
  ok("term_write", Json{{"id", "shell-s"}, {"data", "stty raw -echo; echo ready-$((1+1)); exec sleep 100\n"}});
  ASSERT_TRUE(host_->wait_for_channel(1, "ready-2"));
  // More than the terminal holds: the child reads none of it.
  auto box = std::make_shared<testing::AnswerBox>();
  // Dispatched directly with its own answer box, because `call` waits for an answer and this write
  // gets none until the terminal closes.
  Call write = testing::make_call("term_write", Json{{"id", "shell-s"}, {"data", std::string(8u << 20, 'x')}}, box);
  ASSERT_TRUE(dispatcher_->dispatch(write));
  EXPECT_EQ(box->answers(), 0) << "the call returned before its bytes were written";
  // Another command on the same terminal must still get through while the write is stuck.
  EXPECT_EQ(call("term_resize", Json{{"id", "shell-s"}, {"cols", 90}, {"rows", 30}}).body, "null");
  EXPECT_EQ(box->answers(), 0);
  // The write learns what ended it.
  EXPECT_EQ(call("term_close", Json{{"id", "shell-s"}}).body, "null");
  const auto answer = box->wait(std::chrono::seconds(10));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, Answer::Kind::error);
  // The same text that a write to a terminal that is not running gets.
  EXPECT_EQ(answer->body, "no terminal shell-s");
}

TEST_F(TerminalCommands, TheExitCodeReachesThePage) {
  open_shell("shell-e", 1);
  ok("term_write", Json{{"id", "shell-e"}, {"data", "exit 3\n"}});
  // Matches the JSON text itself, so the key order and the compact form of `term_exit_payload`
  // count as well.
  EXPECT_TRUE(host_->wait_for_event(R"({"code":3,"id":"shell-e","type":"term_exit"})"));
}

TEST_F(TerminalCommands, OutputWithoutAChannelIsKeptInTheScrollback) {
  open_shell("shell-b", 1);
  // With the entry gone the callback finds no channel and drops each chunk, which leaves the
  // scrollback as the only place to look.
  state_->terminal_channels->remove({"shell-b"});
  ok("term_write", Json{{"id", "shell-b"}, {"data", "echo mark-$((40+2))\n"}});
  // Called without a second argument, `attach` only copies the scrollback, so polling does not
  // register a channel.
  ASSERT_TRUE(eventually(
      [&] { return supervisor_->terminals().attach("shell-b").value_or("").find("mark-42") != std::string::npos; }));
  EXPECT_EQ(host_->channel(1).find("mark-42"), std::string::npos);
  const Answer attached = call("term_attach", Json{{"id", "shell-b"}, {"onData", channel(4)}});
  EXPECT_NE(attached.body.find("mark-42"), std::string::npos);
  // The shell still runs with the callback of its first opening, so this also shows that an
  // attached channel is found under that opening's number.
  ok("term_write", Json{{"id", "shell-b"}, {"data", "echo again-$((1))\n"}});
  EXPECT_TRUE(host_->wait_for_channel(4, "again-1"));
}

TEST_F(TerminalCommands, AFailedOpenRemovesItsEntryButKeepsALiveTerminalsChannel) {
  // Nothing was registered under this id before, so undoing the failed opening has to remove the
  // entry.
  EXPECT_EQ(error("term_open_sign_in", Json{{"profileId", "nope"}, {"cols", 80}, {"rows", 24}, {"onData", channel(1)}}),
            "profile nope not found");
  EXPECT_FALSE(state_->terminal_channels->contains("signin-nope"));

  open_shell("shell-c", 5);
  // The running shell makes the opening leave the map alone, so channel 5 is neither replaced nor
  // in need of being restored.
  EXPECT_EQ(error("term_open_shell", Json{{"id", "shell-c"}, {"cols", 80}, {"rows", 24}, {"onData", channel(6)}}),
            "terminal shell-c is already running");
  ok("term_write", Json{{"id", "shell-c"}, {"data", "echo still-$((2+3))\n"}});
  EXPECT_TRUE(host_->wait_for_channel(5, "still-5"));
  EXPECT_EQ(host_->channel(6), "") << "the failed opening's channel never received anything";
}

TEST_F(TerminalCommands, ASignInTerminalRunsTheProvidersSignInProgram) {
  const Json profile = ok("add_profile", Json{{"provider", "claude"}, {"label", "Work"}});
  const std::string id = "signin-" + profile["id"].get<std::string>();
  const Json info =
      ok("term_open_sign_in", Json{{"profileId", profile["id"]}, {"cols", 80}, {"rows", 24}, {"onData", channel(7)}});
  EXPECT_EQ(info["id"], id);
  EXPECT_EQ(info["program"], "/bin/true");
  // `/bin/true` ends at once with code 0, so the exit arrives without any input.
  EXPECT_TRUE(host_->wait_for_event(R"({"code":0,"id":")" + id + R"(","type":"term_exit"})"));
}

TEST_F(TerminalCommands, ALateExitLeavesTheChannelOfATerminalOpenedAgain) {
  auto channels = state_->terminal_channels;
  const auto [first, none] = channels->insert("t", OutputChannel(host_, 0, 1));
  EXPECT_FALSE(none.has_value());
  // The second insert under the id hands back the entry it displaced, which is what a failed
  // opening would restore.
  const auto [second, previous] = channels->insert("t", OutputChannel(host_, 0, 2));
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->channel.id(), 1u);

  auto late = make_terminal_callback(AppHandle{host_, host_, rt_.executor(), host_}, channels, supervisor_, first);
  // The exit of the first opening is still announced, but its number no longer matches the entry,
  // so the second opening's channel stays.
  late(TerminalExit{"t", 0, std::nullopt, 10});
  EXPECT_TRUE(host_->wait_for_event(R"({"code":null,"id":"t","type":"term_exit"})"));
  EXPECT_TRUE(channels->contains("t"));
  late(TerminalOutput{"t", 0, "late bytes"});
  auto current = make_terminal_callback(AppHandle{host_, host_, rt_.executor(), host_}, channels, supervisor_, second);
  current(TerminalOutput{"t", 0, "bytes"});
  EXPECT_EQ(host_->channel(2), "bytes") << "the closed opening's late output reaches no view";
  EXPECT_EQ(host_->channel(1), "");

  current(TerminalExit{"t", 0, 0, 10});
  // Checked without waiting, because the callback removes the entry itself before it spawns the
  // report.
  EXPECT_FALSE(channels->contains("t"));
}

TEST_F(TerminalCommands, WithoutTheSupervisorOnlyTheExitEventIsSent) {
  auto channels = state_->terminal_channels;
  const auto opening = channels->insert("t", OutputChannel(host_, 0, 1)).first;
  // An empty weak pointer locks to null, just as it does after the supervisor is gone. The
  // callback then returns right after the event, which is why the entry remains.
  auto callback = make_terminal_callback(AppHandle{host_, host_, rt_.executor(), host_}, channels,
                                         std::weak_ptr<Supervisor>(), opening);
  callback(TerminalExit{"t", 0, 1, 10});
  EXPECT_TRUE(host_->wait_for_event(R"({"code":1,"id":"t","type":"term_exit"})"));
  EXPECT_TRUE(channels->contains("t"));
}

using AgentTerminal = testing::CommandsWithProjectTest;

// Covers an unknown session and one that exists but was never launched. Both get as far as
// registering the channel, so both depend on the failed opening being undone.
TEST_F(AgentTerminal, AFailedOpenLeavesNoChannel) {
  const Json args = {{"id", "nope"}, {"cols", 80}, {"rows", 24}, {"onData", channel(1)}};
  EXPECT_EQ(error("term_open_agent", args), "session not found");
  EXPECT_FALSE(state_->terminal_channels->contains("nope"));
  const std::string id = new_session();
  Json open = args;
  open["id"] = id;
  EXPECT_FALSE(error("term_open_agent", open).empty());
  EXPECT_FALSE(state_->terminal_channels->contains(id));
}

}  // namespace
}  // namespace vellicor::shell
