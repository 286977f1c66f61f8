/*
 * Runs `AgentProcess` against real children: shell scripts, `/usr/bin/env` and a probe program.
 * Each test starts a child through the fixture, whose helpers run the process's coroutines on one
 * runtime and block the test thread until they finish. Most tests read lines until the channel
 * ends and compare them by stream, then may ask for the exit code. Tests of killing and dropping
 * look at the system's process list instead, polling because processes end in their own time.
 */
#include "core/adapters/proc/agent_process.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/testing/block_on.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::proc {

using profiles::profile_env;
using profiles::ProfileEnv;
using records::LoginProfile;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::block_on;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::eventually;
using testing::live_group_members;
using ::testing::Not;
using testing::process_gone;
using testing::sh_script;
using Stream = ProcessLine::Stream;

// The runtime is a fixture member, so it outlives the processes held in a test's body and their
// tasks never lose their executor.
class AgentProcessTest : public ::testing::Test {
 protected:
  // Throwing makes a failed start fail the test at once. The test that expects a failure calls
  // `spawn` itself.
  AgentProcess start(os::SpawnRequest command, const ProfileEnv& env = {}) {
    auto proc = AgentProcess::spawn(rt_.executor(), std::move(command), env);
    if (!proc) throw std::runtime_error("spawn failed: " + proc.error().message());
    return std::move(*proc);
  }

  // Every line until the channel ends.
  std::vector<ProcessLine> all_lines(AgentProcess& proc) {
    // Returns only when both output pipes are closed, so a child that waits for input must have
    // its `stdin` dropped first. The process is a parameter, not a capture, so the reference lives
    // in the coroutine's frame.
    return *block_on(rt_, [](AgentProcess& p) -> asio::awaitable<std::vector<ProcessLine>> {
      std::vector<ProcessLine> out;
      for (;;) {
        auto line = co_await p.lines.recv();
        if (!line) break;
        out.push_back(std::move(*line));
      }
      co_return out;
    }(proc));
  }

  // Order holds within one stream only. The two pipes are read separately, so tests that use both
  // compare each one alone.
  std::vector<std::string> texts_of(const std::vector<ProcessLine>& lines, Stream stream) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.stream == stream) out.push_back(l.text);
    }
    return out;
  }

  // The `*` unwraps what `block_on` returns. The inner optional stays, so a failed wait (nullopt)
  // never equals an expected code.
  std::optional<int> wait(AgentProcess& proc) {
    return *block_on(rt_,
                     [](AgentProcess& p) -> asio::awaitable<std::optional<int>> { co_return co_await p.wait(); }(proc));
  }

  void kill(AgentProcess& proc, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    block_on(rt_, [](AgentProcess& p, std::chrono::milliseconds l) -> asio::awaitable<void> {
      co_await p.kill(l);
    }(proc, limit));
  }

  async::Runtime rt_{2};
};

// The second line is only "\r\n" and must still arrive, as an empty text. The final "b" has no
// line feed and is delivered when the stream ends.
TEST_F(AgentProcessTest, CarriageReturnsAndEmptyLines) {
  auto proc = start(sh_script("printf 'a\\r\\n\\r\\nb'"));
  EXPECT_THAT(all_lines(proc), ElementsAre(ProcessLine{Stream::Stdout, "a"}, ProcessLine{Stream::Stdout, ""},
                                           ProcessLine{Stream::Stdout, "b"}));
  EXPECT_EQ(wait(proc), 0);
}

// Both streams get x, two returns and a line feed. Standard output loses both returns, standard
// error just the one before the line feed, which leaves "x\r".
TEST_F(AgentProcessTest, StdoutDropsEveryTrailingReturnStderrOnlyTheLineEnd) {
  auto proc = start(sh_script("printf 'x\\r\\r\\n'; printf 'x\\r\\r\\n' >&2"));
  const auto lines = all_lines(proc);
  EXPECT_THAT(texts_of(lines, Stream::Stdout), ElementsAre("x"));
  EXPECT_THAT(texts_of(lines, Stream::Stderr), ElementsAre("x\r"));
}

// The child writes 5 MiB without a line feed. The last 1 MiB must vanish, not turn up as a line of
// its own, so exactly two lines arrive.
TEST_F(AgentProcessTest, OverLongLineIsCutToFourMebibytes) {
  auto proc = start(sh_script("head -c 5242880 /dev/zero | tr '\\0' a; echo; echo next"));
  const auto lines = all_lines(proc);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), 4194304u);
  EXPECT_EQ(lines[0].text.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(lines[1].text, "next");
}

TEST_F(AgentProcessTest, StderrKeepsDrainingAfterInvalidUtf8) {
  // 2 MiB of error output after a bad byte: a reader that stopped would leave the child blocked.
  auto proc = start(
      sh_script("printf 'bad\\377\\n' >&2; yes \"$(printf '%01023d' 0)\" | head -n 2048 >&2; echo out; echo last >&2"));
  const auto lines = all_lines(proc);
  const auto err = texts_of(lines, Stream::Stderr);
  // One bad line, 2048 lines of 1023 digits and "last" make 2050. With its line feed each digit
  // line is 1024 bytes, 2 MiB together.
  ASSERT_EQ(err.size(), 2050u);
  // Octal 377 is byte 0xFF, which is never valid in UTF-8. It becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(err.front(), "bad\xEF\xBF\xBD");
  EXPECT_EQ(err.back(), "last");
  EXPECT_THAT(texts_of(lines, Stream::Stdout), ElementsAre("out"));
  EXPECT_EQ(wait(proc), 0);
}

TEST_F(AgentProcessTest, InputTextBecomesOneLine) {
  auto proc = start(sh_script("od -An -tx1 -v"));
  EXPECT_TRUE(proc.stdin.send("hello"));
  proc.stdin.reset();  // the writer ends and closes the child's input
  // The first five bytes are "hello"; 0a is the line feed that the writer adds. `od` sees the end
  // of its input only because of the reset above.
  EXPECT_THAT(texts_of(all_lines(proc), Stream::Stdout), ElementsAre(" 68 65 6c 6c 6f 0a"));
}

TEST_F(AgentProcessTest, TextsArriveWholeAndInOrderFromSeveralSenders) {
  auto proc = start(sh_script("cat"));
  auto second = proc.stdin;
  // Odd numbers go through the copy, even ones through the original. Neighbouring texts use
  // different letters, so a swapped or mixed line would show: text 27 is all 'b', text 28 all 'c'.
  for (int i = 0; i < 200; ++i) {
    (i % 2 ? second : proc.stdin).send(std::string(1000, static_cast<char>('a' + i % 26)));
  }
  // Both senders must go. While one copy lives the channel stays open, `cat` keeps waiting for
  // input and `all_lines` would never return.
  proc.stdin.reset();
  second.reset();
  const auto lines = all_lines(proc);
  ASSERT_EQ(lines.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lines[i].text, std::string(1000, static_cast<char>('a' + i % 26)));
}

TEST_F(AgentProcessTest, KillEndsTheGroupAtOnceAndReaps) {
  auto proc = start(sh_script("sleep 600 & sleep 600"));
  const pid_t pid = static_cast<pid_t>(*proc.pid);
  // The child's pid doubles as its group's id. Waiting for two members makes sure the kill has
  // more than the shell to end.
  ASSERT_TRUE(eventually([&] { return live_group_members(pid).size() >= 2; }));
  // The kill sees the group's end instead of waiting out its limit.
  constexpr auto kLimit = 60s;
  const auto start_time = std::chrono::steady_clock::now();
  kill(proc, kLimit);
  EXPECT_LT(std::chrono::steady_clock::now() - start_time, kLimit / 2);
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }, 5s));
  EXPECT_TRUE(process_gone(pid));  // no zombie
  // The child was already reaped by the kill, yet its status must still be available: 128 + 9 =
  // 137.
  EXPECT_EQ(wait(proc), 128 + SIGKILL);
}

TEST_F(AgentProcessTest, DroppingEndsTheGroupWithoutBlocking) {
  // Kept outside the block because `proc` is gone when the checks run. Dropping does not wait for
  // the end, so both checks poll.
  pid_t pid;
  {
    auto proc = start(sh_script("sleep 600 & exec sleep 600"));
    pid = static_cast<pid_t>(*proc.pid);
    ASSERT_TRUE(eventually([&] { return live_group_members(pid).size() >= 2; }));
  }
  EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }));
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

// An agent that leaves a child in a group of its own, a setsid daemon and a child that ignores
// SIGTERM and SIGHUP behind (see core/os/probe.cpp): killing or dropping it ends all of them.
TEST_F(AgentProcessTest, KillingOrDroppingEndsEveryProcessTheAgentStarted) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "kill");
    const std::string marker = testing::new_marker("agent");
    os::SpawnRequest command;
    command.program = VELLICOR_OS_PROBE;
    command.args = {"agent", marker};
    // The optional lets the drop case destroy the process at a chosen point with `reset`.
    std::optional<AgentProcess> proc = start(command);
    const auto first = *block_on(rt_, [](AgentProcess& p) -> asio::awaitable<std::optional<ProcessLine>> {
      co_return co_await p.lines.recv();
    }(*proc));
    ASSERT_EQ(first, (ProcessLine{Stream::Stdout, "ready"}));
    // The agent and the three processes it leaves behind make four. They are found by marker, not
    // by group, since some of them have left the group.
    ASSERT_TRUE(eventually([&] { return testing::processes_marked(marker).size() >= 4; }));
    if (drop) {
      proc.reset();
    } else {
      kill(*proc);
      EXPECT_EQ(wait(*proc), 128 + SIGKILL);
    }
    EXPECT_TRUE(eventually([&] { return testing::processes_marked(marker).empty(); }));
  }
}

// Waiting for the exit first makes sure nobody reads the input any more. Sends may still succeed
// until the writer meets the closed pipe, hence the polling.
TEST_F(AgentProcessTest, WritingToAChildThatEndedDoesNotEndUs) {
  auto proc = start(sh_script("exit 0"));
  EXPECT_EQ(wait(proc), 0);
  // The writer meets a closed pipe (EPIPE, not SIGPIPE) and ends; later sends fail.
  EXPECT_TRUE(eventually([&] { return !proc.stdin.send(std::string(100000, 'x')); }, 5s));
  EXPECT_FALSE(proc.stdin.send("again"));
}

TEST_F(AgentProcessTest, ExitCodes) {
  auto three = start(sh_script("exit 3"));
  EXPECT_EQ(wait(three), 3);
  auto interrupted = start(sh_script("kill -INT $$"));
  // The shell signals itself; SIGINT is 2, so 128 + 2 = 130.
  EXPECT_EQ(wait(interrupted), 130);
}

TEST_F(AgentProcessTest, ASlowConsumerHoldsTheChildBackAndDroppingLinesFreesIt) {
  auto proc = start(sh_script("while :; do echo line; done"));
  ASSERT_TRUE(eventually([&] { return proc.lines.queued() == kLineChannelCapacity; }));
  // The child never stops writing, so a queue without a limit would grow past 1024 during this
  // pause.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(proc.lines.queued(), kLineChannelCapacity);
  EXPECT_FALSE(proc.lines.is_closed());
  // Dropping the receiver ends the stdout reader at its next send; the child then writes into a
  // closed pipe and dies of it.
  { auto gone = std::move(proc.lines); }
  // SIGPIPE is 13, so the code is 141. A reader that merely stopped reading would leave the child
  // blocked and this wait hanging.
  EXPECT_EQ(wait(proc), 128 + SIGPIPE);
}

TEST_F(AgentProcessTest, ChildSeesTheProfileEnvironment) {
  os::SpawnRequest command;
  command.program = "/usr/bin/env";
  command.env = os::Environment({"PATH=/usr/bin:/bin", "ANTHROPIC_API_KEY=secret", "anthropic_base_url=http://proxy",
                                 "CLAUDE_CODE_GIT_BASH_PATH=/bin/bash", "CODEX_HOME=/elsewhere", "HOME=/home/u"});
  const LoginProfile profile{"claude-0a1b2c3d", "claude", "", "/data/profiles/claude-0a1b2c3d"};
  auto proc = start(command, profile_env(profile, command.program, command.env));
  const auto seen = texts_of(all_lines(proc), Stream::Stdout);
  // Kept variables come first in their old order, then the profile's own in name order.
  // `anthropic_base_url` is gone despite its lower case, while the Git Bash path survives although
  // it starts with CLAUDE.
  EXPECT_THAT(seen, ElementsAre("PATH=/usr/bin:/bin", "CLAUDE_CODE_GIT_BASH_PATH=/bin/bash", "HOME=/home/u",
                                "ANTHROPIC_CONFIG_DIR=/data/profiles/claude-0a1b2c3d/anthropic",
                                "CLAUDE_CONFIG_DIR=/data/profiles/claude-0a1b2c3d/claude"));
}

// The name is in both lists. If removal came last, the shell would print an empty line.
TEST_F(AgentProcessTest, SetWinsOverRemoveOfTheSameName) {
  os::SpawnRequest command = sh_script("echo \"$CODEX_HOME\"");
  command.env = os::Environment({"PATH=/usr/bin:/bin", "CODEX_HOME=/inherited"});
  ProfileEnv env;
  env.remove = {"CODEX_HOME"};
  env.set = {{"CODEX_HOME", "/profile/codex"}};
  auto proc = start(command, env);
  EXPECT_THAT(texts_of(all_lines(proc), Stream::Stdout), ElementsAre("/profile/codex"));
}

// The probe reports its open descriptors. Anything beyond 0, 1 and 2 would be inherited from this
// program, and a stray pipe end could keep a reader from seeing the end of its stream.
TEST_F(AgentProcessTest, ChildHasOnlyItsThreeStreams) {
  os::SpawnRequest command;
  command.program = VELLICOR_OS_PROBE;
  command.args = {"fds"};
  auto proc = start(command);
  EXPECT_THAT(texts_of(all_lines(proc), Stream::Stdout), ElementsAre("0 1 2"));
}

TEST_F(AgentProcessTest, StartFailureIsTheSystemsError) {
  os::SpawnRequest command;
  command.program = "/nonexistent/agent";
  // A program that cannot be executed is reported by `spawn` itself, not as a child that starts
  // and then exits with a code.
  auto proc = AgentProcess::spawn(rt_.executor(), command, {});
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace vellicor::proc
