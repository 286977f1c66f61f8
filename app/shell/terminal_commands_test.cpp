/*
 * Drives the terminal commands with JSON calls through the fixture's dispatcher, against shells
 * that the supervisor really runs. Output and exits arrive on their own time, so the tests write
 * input and then wait on the recording host for channel bytes or a term_exit event. The registry
 * state_->terminal_channels links the steps: opening or attaching enters a channel under the
 * terminal's id, and the exit callback takes it out. The last two tests leave the commands aside
 * and call that callback directly.
 */
#include "app/shell/terminal_commands.h"

#include <gtest/gtest.h>

#include "app/shell/terminal_callback.h"
#include "app/shell/test_commands_fixture.h"
#include "core/testing/kit.h"

namespace vellicor::shell {

using terminal::TerminalExit;
using terminal::TerminalOutput;

namespace {

using supervisor::Supervisor;
using vellicor::testing::eventually;
using vellicor::testing::ScopedEnv;

std::string channel(int n) { return "__CHANNEL__:" + std::to_string(n); }

class TerminalCommands : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    start_commands();
  }

  Json open_shell(const std::string& id, int channel_number) {
    return ok(
        "term_open_shell",
        Json{{"id", id}, {"projectId", nullptr}, {"cols", 80}, {"rows", 24}, {"onData", channel(channel_number)}});
  }

  // As a member it is set before SetUp starts the supervisor, so the shells opened here are
  // /bin/sh whatever the machine's user prefers.
  ScopedEnv shell_{"SHELL", "/bin/sh"};
};

// An id needs the exact prefix "shell-" and at most 64 characters: 6 + 59 = 65 is refused, 6 + 58
// = 64 passes, and so does the bare prefix.
TEST_F(TerminalCommands, ShellIdsAreCheckedBeforeAnythingOpens) {
  for (const std::string& id :
       std::vector<std::string>{"shell", "Shell-a", "", " shell-a", "shell-" + std::string(59, 'x')}) {
    EXPECT_EQ(error("term_open_shell", Json{{"id", id}, {"cols", 80}, {"rows", 24}, {"onData", channel(1)}}),
              "bad terminal id")
        << id;
    // A refused id must leave no entry behind, since no terminal would ever exit to clear it.
    EXPECT_FALSE(state_->terminal_channels->contains(id)) << id;
  }
  for (const std::string& id : std::vector<std::string>{"shell-", "shell-" + std::string(58, 'x')}) {
    EXPECT_EQ(open_shell(id, 2)["id"], id);
    EXPECT_EQ(call("term_close", Json{{"id", id}}).body, "null");
  }
  // The id is valid here, so the error comes from the size: 70000 is above 65535, the largest u16.
  EXPECT_EQ(error("term_open_shell", Json{{"id", "shell-x"}, {"cols", 70000}, {"rows", 24}, {"onData", channel(1)}}),
            "invalid args `cols` for command `term_open_shell`: invalid value: integer `70000`, expected u16");
}

TEST_F(TerminalCommands, AShellStreamsToItsChannelUntilAttachMovesIt) {
  const Json info = open_shell("shell-a", 1);
  EXPECT_EQ(info["program"], "/bin/sh");
  ASSERT_TRUE(info["pid"].is_number_unsigned());
  // The shell has to compute the sum: the terminal's echo of the typed line holds "one-$((1+1))",
  // so "one-2" can only be real output. The other tests use the same trick.
  EXPECT_EQ(call("term_write", Json{{"id", "shell-a"}, {"data", "echo one-$((1+1))\n"}}).body, "null");
  ASSERT_TRUE(host_->wait_for_channel(1, "one-2"));

  const Json listed = ok("term_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], info);
  const Json figures = ok("resources");
  ASSERT_TRUE(figures["sessions"].contains("shell-a")) << figures.dump();
  EXPECT_GE(figures["sessions"]["shell-a"]["processes"].get<int>(), 1);

  // Attaching does two things: it answers with the scrollback so far as raw bytes, and it
  // redirects later output to channel 2.
  const Answer attached = call("term_attach", Json{{"id", "shell-a"}, {"onData", channel(2)}});
  ASSERT_EQ(attached.kind, Answer::Kind::bytes);
  EXPECT_NE(attached.body.find("one-2"), std::string::npos);
  // The size is raised to a minimum instead of being refused: 5 columns by 1 row becomes 10 by 2,
  // which stty prints rows first as "2 10".
  EXPECT_EQ(call("term_resize", Json{{"id", "shell-a"}, {"cols", 5}, {"rows", 1}}).body, "null");
  ok("term_write", Json{{"id", "shell-a"}, {"data", "echo three-$((1+2)) $(stty size)\n"}});
  ASSERT_TRUE(host_->wait_for_channel(2, "three-3 2 10"));
  // This check means something only after the wait above, when the output is known to have been
  // delivered.
  EXPECT_EQ(host_->channel(1).find("three-3"), std::string::npos) << "the old channel gets nothing more";

  EXPECT_EQ(call("term_close", Json{{"id", "shell-a"}}).body, "null");
  ASSERT_TRUE(host_->wait_for_event(R"("id":"shell-a","type":"term_exit")"));
  // Seeing the event does not prove that the entry is gone yet, so the removal is polled for.
  EXPECT_TRUE(eventually([&] { return !state_->terminal_channels->contains("shell-a"); }));
  EXPECT_EQ(error("term_attach", Json{{"id", "shell-a"}, {"onData", channel(3)}}), "terminal is not running");
  // The failed attach named channel 3, and it must not leave that channel registered for a dead
  // terminal.
  EXPECT_FALSE(state_->terminal_channels->contains("shell-a"));
  EXPECT_EQ(error("term_write", Json{{"id", "shell-a"}, {"data", "x"}}), "no terminal shell-a");
  EXPECT_EQ(error("term_resize", Json{{"id", "shell-a"}, {"cols", 80}, {"rows", 24}}), "no terminal shell-a");
  EXPECT_EQ(ok("term_list"), Json::array());
}

TEST_F(TerminalCommands, TheExitCodeReachesThePage) {
  open_shell("shell-e", 1);
  ok("term_write", Json{{"id", "shell-e"}, {"data", "exit 3\n"}});
  // The host searches the payload as plain text, so the pattern must have the keys in sorted order
  // and no spaces.
  EXPECT_TRUE(host_->wait_for_event(R"({"code":3,"id":"shell-e","type":"term_exit"})"));
}

TEST_F(TerminalCommands, OutputWithoutAChannelIsKeptInTheScrollback) {
  open_shell("shell-b", 1);
  // The shell keeps running, but its output now has no channel to go to.
  state_->terminal_channels->remove({"shell-b"});
  ok("term_write", Json{{"id", "shell-b"}, {"data", "echo mark-$((40+2))\n"}});
  // Asks the supervisor directly, because term_attach would register a channel and end the
  // situation under test.
  ASSERT_TRUE(eventually(
      [&] { return supervisor_->terminals().attach("shell-b").value_or("").find("mark-42") != std::string::npos; }));
  EXPECT_EQ(host_->channel(1).find("mark-42"), std::string::npos);
  const Answer attached = call("term_attach", Json{{"id", "shell-b"}, {"onData", channel(4)}});
  EXPECT_NE(attached.body.find("mark-42"), std::string::npos);
  ok("term_write", Json{{"id", "shell-b"}, {"data", "echo again-$((1))\n"}});
  EXPECT_TRUE(host_->wait_for_channel(4, "again-1"));
}

// A failed opening has to restore what was there before: nothing for a new id, the earlier channel
// for an id that is still running.
TEST_F(TerminalCommands, AFailedOpenRemovesItsEntryButKeepsALiveTerminalsChannel) {
  EXPECT_EQ(error("term_open_sign_in", Json{{"profileId", "nope"}, {"cols", 80}, {"rows", 24}, {"onData", channel(1)}}),
            "profile nope not found");
  EXPECT_FALSE(state_->terminal_channels->contains("signin-nope"));

  open_shell("shell-c", 5);
  EXPECT_EQ(error("term_open_shell", Json{{"id", "shell-c"}, {"cols", 80}, {"rows", 24}, {"onData", channel(6)}}),
            "terminal shell-c is already running");
  ok("term_write", Json{{"id", "shell-c"}, {"data", "echo still-$((2+3))\n"}});
  EXPECT_TRUE(host_->wait_for_channel(5, "still-5"));
  // A channel that was never sent anything reads as an empty string.
  EXPECT_EQ(host_->channel(6), "") << "the failed opening's channel never received anything";
}

// The sign-in program here is /bin/true, which ends at once with code 0, so the test needs no
// input or close.
TEST_F(TerminalCommands, ASignInTerminalRunsTheProvidersSignInProgram) {
  const Json profile = ok("add_profile", Json{{"provider", "claude"}, {"label", "Work"}});
  const std::string id = "signin-" + profile["id"].get<std::string>();
  const Json info =
      ok("term_open_sign_in", Json{{"profileId", profile["id"]}, {"cols", 80}, {"rows", 24}, {"onData", channel(7)}});
  EXPECT_EQ(info["id"], id);
  EXPECT_EQ(info["program"], "/bin/true");
  EXPECT_TRUE(host_->wait_for_event(R"({"code":0,"id":")" + id + R"(","type":"term_exit"})"));
}

TEST_F(TerminalCommands, ALateExitLeavesTheChannelOfATerminalOpenedAgain) {
  auto channels = state_->terminal_channels;
  // insert returns a token for this opening and the entry it replaced, if there was one. The token
  // lets an exit callback tell its own opening from a later one under the same id.
  const auto [first, none] = channels->insert("t", OutputChannel(host_, 0, 1));
  EXPECT_FALSE(none.has_value());
  const auto [second, previous] = channels->insert("t", OutputChannel(host_, 0, 2));
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->channel.id(), 1u);

  auto late = make_terminal_callback(AppHandle{host_, host_, rt_.executor()}, channels, supervisor_, first);
  // This callback holds the first token while the second is current, so the exit is reported but
  // the entry stays. An absent exit code becomes null in the event.
  late(TerminalExit{"t", 0, std::nullopt, 10});
  EXPECT_TRUE(host_->wait_for_event(R"({"code":null,"id":"t","type":"term_exit"})"));
  EXPECT_TRUE(channels->contains("t"));
  // Output, unlike removal, does not depend on the token: it goes to whichever channel the id has
  // now.
  late(TerminalOutput{"t", 0, "bytes"});
  EXPECT_EQ(host_->channel(2), "bytes") << "output goes to the current channel";

  auto current = make_terminal_callback(AppHandle{host_, host_, rt_.executor()}, channels, supervisor_, second);
  current(TerminalExit{"t", 0, 0, 10});
  EXPECT_FALSE(channels->contains("t"));
}

TEST_F(TerminalCommands, WithoutTheSupervisorOnlyTheExitEventIsSent) {
  auto channels = state_->terminal_channels;
  const auto opening = channels->insert("t", OutputChannel(host_, 0, 1)).first;
  auto callback =
      make_terminal_callback(AppHandle{host_, host_, rt_.executor()}, channels, std::weak_ptr<Supervisor>(), opening);
  // The token is current, yet the entry stays, because the callback's weak pointer to the
  // supervisor is empty.
  callback(TerminalExit{"t", 0, 1, 10});
  EXPECT_TRUE(host_->wait_for_event(R"({"code":1,"id":"t","type":"term_exit"})"));
  EXPECT_TRUE(channels->contains("t"));
}

}  // namespace
}  // namespace vellicor::shell
