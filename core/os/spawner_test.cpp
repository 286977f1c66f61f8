/*
 * Starts real processes through `spawn` and checks what they were given, how failures are reported
 * and when they end. Tests of a child's surroundings compare its printed text, gathered by
 * `output_of` or read from a pipe or pty, with an exact string. Lifetime tests instead kill a
 * process and then watch others by pid or by a marker. Some tests change state of this whole
 * process, such as its folder or signal dispositions, because that is what a child could inherit.
 */
#include "core/os/spawner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/os/program_lookup.h"
#include "core/os/pty.h"
#include "core/os/run.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::process_ended;
using testing::ScratchDir;
using testing::write_file;
using testing::write_script;
using testing::zombie_children;

// The path comes from the build as a macro. The first argument passed to the program picks its
// task, for example `fds` or `parent`.
const char* const kProbe = VELLICOR_OS_PROBE;

// A run that fails marks the test as failed and yields an empty string, so the caller's comparison
// still has a value to work on. The exit code is not looked at.
std::string output_of(SpawnRequest req) {
  auto run = run_captured(std::move(req), 20s);
  EXPECT_TRUE(run) << (run ? "" : run.error().message());
  return run ? run->out : "";
}

TEST(Spawner, LooksBareNamesUpOnThePathOfTheChildsEnvironment) {
  ScratchDir dir;
  write_file(dir / "a" / "hello", "#!/bin/sh\necho from-a\n", 0600);  // not executable
  write_script(dir / "b" / "hello", "echo from-b\n");
  SpawnRequest req;
  req.program = "hello";
  req.env = Environment({"PATH=" + (dir.path() / "a").string() + ":" + (dir.path() / "b").string() + ":/bin"});
  // a/hello may not be executed, so b/hello runs.
  EXPECT_EQ(output_of(req), "from-b\n");
}

// Calls the lookup directly, so no process is started and the exact path chosen can be compared.
TEST(Spawner, ResolvesProgramsLikeTheSpawn) {
  ScratchDir dir;
  const fs::path here = dir.path();
  // This makes two folders: `dir` can stand on PATH, and the `tool` inside it has the right name
  // but the wrong type. With PATH `h/dir:h` the search must pass over it and reach `h/tool`.
  fs::create_directories(here / "dir" / "tool");  // a folder is not a program
  // Readable but not executable, so the lookup must answer EACCES, which tells a forbidden match
  // from a missing one (ENOENT).
  write_file(here / "locked", "#!/bin/sh\ntrue\n", 0400);
  write_script(here / "tool", "true\n");
  const std::string h = here.string();
  struct Case {
    std::string program;
    std::vector<std::string> env;
    std::string path;  // expected match; empty means an error
    int error;
  };
  // A trailing slash on an entry is not doubled in the result, while `.` is kept as written,
  // giving `h/./tool`. A name that contains a slash bypasses PATH and comes back unchanged.
  const std::vector<Case> cases = {
      {"tool", {"PATH=" + h + "/dir:" + h}, h + "/tool", 0},
      {"tool", {"PATH=" + h + "/"}, h + "/tool", 0},
      {"locked", {"PATH=" + h}, "", EACCES},
      {"missing", {"PATH=" + h}, "", ENOENT},
      // Empty and relative entries are taken against our folder (which is `here` below).
      {"tool", {"PATH=/nowhere::/bin"}, h + "/tool", 0},
      {"tool", {"PATH=dir:."}, h + "/./tool", 0},
      {"tool", {"PATH=dir"}, "", ENOENT},
      {"./tool", {"PATH=/nowhere"}, "./tool", 0},
      {"", {"PATH=" + h}, "", ENOENT},
  };
  const auto old_cwd = fs::current_path();
  fs::current_path(here);
  for (const auto& c : cases) {
    auto got = resolve_program(c.program, Environment(c.env));
    if (c.path.empty()) {
      // Streamed operands are evaluated only when the assertion fails, so `*got` is read only if
      // there is a path.
      ASSERT_FALSE(got) << c.program << " resolved to " << *got;
      EXPECT_EQ(got.error().value(), c.error) << c.program;
    } else {
      ASSERT_TRUE(got) << c.program << ": " << got.error().message();
      EXPECT_EQ(*got, c.path);
    }
  }
  fs::current_path(old_cwd);
  // Without PATH the system's default folders are searched.
  auto sh = resolve_program("sh", Environment(std::vector<std::string>{}));
  ASSERT_TRUE(sh);
  EXPECT_THAT(*sh, ::testing::AnyOf("/bin/sh", "/usr/bin/sh"));
}

TEST(Spawner, ChildGetsExactlyTheGivenEnvironmentAndArguments) {
  SpawnRequest req;
  req.program = "/usr/bin/env";
  req.env = Environment({"A=1", "B=two words", "a=lower"});
  // `env` prints its entries in the order it received them, so this also checks that the order is
  // kept and nothing is added.
  EXPECT_EQ(output_of(req), "A=1\nB=two words\na=lower\n");

  req.program = "/bin/sh";
  // After `-c script`, the next argument becomes `$0` and the rest `$1` onwards. printf repeats
  // its format for each argument, so the last, empty one shows up as a lone `|`.
  req.args = {"-c", "printf '%s|' \"$0\" \"$@\"", "zero", "one two", ""};
  EXPECT_EQ(output_of(req), "zero|one two||");
}

TEST(Spawner, RunsInTheGivenFolder) {
  ScratchDir dir;
  SpawnRequest req;
  req.program = "pwd";
  req.cwd = dir.path();
  // `pwd` may print the path with symbolic links resolved, hence the canonical form on this side.
  EXPECT_EQ(output_of(req), fs::canonical(dir.path()).string() + "\n");
}

TEST(Spawner, FailuresReportTheirStageAndLeaveNoZombie) {
  ScratchDir dir;
  write_file(dir / "locked", "#!/bin/sh\ntrue\n", 0400);
  using Stage = SpawnError::Stage;
  struct Case {
    std::string program;
    fs::path cwd;
    Stage stage;
    int error;
    std::string message;
  };
  // A bare name fails in the lookup, before any fork. A name with a slash skips the lookup and
  // fails only at exec, and a bad folder is reported ahead of exec.
  const std::vector<Case> cases = {
      {"no-such-program-here", {}, Stage::program, ENOENT, "No such file or directory"},
      {"/nonexistent/program", {}, Stage::exec, ENOENT, "No such file or directory"},
      {(dir.path() / "locked").string(), {}, Stage::exec, EACCES, "Permission denied"},
      {"/bin/true", dir.path() / "missing", Stage::working_folder, ENOENT, "working folder: No such file or directory"},
  };
  for (const auto& c : cases) {
    SpawnRequest req;
    req.program = c.program;
    req.cwd = c.cwd;
    auto child = spawn(req);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error().stage, c.stage) << c.program;
    EXPECT_EQ(child.error().code.value(), c.error) << c.program;
    EXPECT_EQ(child.error().message(), c.message) << c.program;
  }
  // No polling is needed: on failure `spawn` reaps the process it had started before it returns.
  EXPECT_EQ(zombie_children(), 0);
}

TEST(Spawner, ChildHasOnlyDescriptorsZeroToTwo) {
  // A descriptor some library opened without close-on-exec must not leak into the child either.
  const UniqueFd leaky(::open("/dev/null", O_RDONLY));
  // A number below 3 would be replaced by the child's standard descriptors, and the test would
  // prove nothing.
  ASSERT_GE(leaky.get(), 3);
  SpawnRequest req;
  req.program = kProbe;
  req.args = {"fds"};
  EXPECT_EQ(output_of(req), "0 1 2\n");
}

TEST(Spawner, ChildLeadsItsOwnSessionWithoutATerminal) {
  SpawnRequest req;
  req.program = kProbe;
  req.args = {"status"};
  EXPECT_EQ(output_of(req), "sid=1 pgrp=1 ctty=0\n");
}

TEST(Spawner, PtySlaveBecomesTheControllingTerminal) {
  auto pty = open_pty(80, 24);
  ASSERT_TRUE(pty) << pty.error().message();
  SpawnRequest req;
  req.program = kProbe;
  req.args = {"status"};
  req.pty_slave_fd = pty->slave.get();
  auto child = spawn(req);
  // Our copy of the slave has to go, or the master would not report the end of output and the read
  // loop below would block.
  pty->slave.reset();
  ASSERT_TRUE(child) << child.error().message();
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(pty->master.get(), buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child closed the slave
    out.append(buf, static_cast<std::size_t>(n));
  }
  // The terminal's default output processing turns the newline into `\r\n`.
  EXPECT_EQ(out, "sid=1 pgrp=1 ctty=1\r\n");
  EXPECT_EQ(child->wait(), 0);
}

TEST(Spawner, StandardDescriptorsAreTheGivenOnes) {
  auto in = make_pipe();
  auto out = make_pipe();
  ASSERT_TRUE(in && out);
  SpawnRequest req;
  req.program = "sh";
  req.args = {"-c", "cat; echo err >&2"};
  req.stdin_fd = in->read.get();
  req.stdout_fd = out->write.get();
  req.stderr_fd = out->write.get();
  auto child = spawn(req);
  ASSERT_TRUE(child);
  // While we still held this write end, the reading loop below would never see end of file.
  in->read.reset();
  out->write.reset();
  ASSERT_EQ(::write(in->write.get(), "in\n", 3), 3);
  // Gives `cat` its end of file; until then the shell does not get to the `echo`.
  in->write.reset();
  std::string got;
  char buf[64];
  for (ssize_t n; (n = ::read(out->read.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  // The order is fixed because both streams share one pipe and `echo` runs only after `cat` has
  // ended.
  EXPECT_EQ(got, "in\nerr\n");
  EXPECT_EQ(child->wait(), 0);
}

// Ignored dispositions and the signal mask survive exec, unlike handlers, so inherited ones have
// to be reset before it.
TEST(Spawner, SignalsStartAtTheirDefaults) {
  struct sigaction ignore {
  }, old_usr1{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &old_usr1);
  // The mask belongs to the calling thread alone, whereas the ignored SIGUSR1 above applies to the
  // whole process.
  sigset_t usr2, old_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask);

  SpawnRequest req;
  req.program = kProbe;
  req.args = {"signals"};
  const std::string out = output_of(req);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  // SIGPIPE is ignored here (the spawner saw to it) but not in the child.
  struct sigaction pipe_now {};
  ::sigaction(SIGPIPE, nullptr, &pipe_now);
  EXPECT_EQ(pipe_now.sa_handler, SIG_IGN);
  // Signal n is bit n-1 of these hexadecimal masks: an ignored SIGPIPE (13) would show as `1000`
  // at the end.
  EXPECT_EQ(out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(Spawner, ChildOutlivesTheThreadThatAskedForIt) {
  std::optional<ChildProcess> child;
  std::thread([&] {
    SpawnRequest req;
    req.program = "sleep";
    req.args = {"30"};
    auto c = spawn(req);
    // Moved out of the thread, since dropping the `ChildProcess` there would end the child by
    // itself.
    if (c) child.emplace(std::move(*c));
  }).join();
  ASSERT_TRUE(child);
  // Leaves time for a death signal tied to the ended thread to arrive, so that the next check
  // means something.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(child->try_wait());
  // A death by signal is reported as 128 plus its number, here 137.
  EXPECT_EQ(child->kill_and_reap(5s), 128 + SIGKILL);
}

// Starts the probe as a parent that spawns `program` and reports its pid; returns both.
std::pair<ChildProcess, pid_t> start_probe_parent(bool die_with_parent,
                                                  std::vector<std::string> program = {"sleep", "600"}) {
  auto out = make_pipe();
  EXPECT_TRUE(out);
  SpawnRequest req;
  req.program = kProbe;
  req.args = {"parent", die_with_parent ? "1" : "0"};
  req.args.insert(req.args.end(), program.begin(), program.end());
  req.stdout_fd = out->write.get();
  auto parent = spawn(req);
  EXPECT_TRUE(parent);
  out->write.reset();
  // Blocks until the probe has reported, so the grandchild has been started by the time this
  // returns.
  const std::string line = testing::read_line(out->read.get());
  // Text without a number gives 0, which callers must reject: `kill` with pid 0 would hit our own
  // process group.
  return {std::move(*parent), static_cast<pid_t>(std::atoi(line.c_str()))};
}

TEST(Spawner, ChildDiesWhenItsParentProcessIsKilled) {
  auto [parent, grandchild] = start_probe_parent(true);
  ASSERT_GT(grandchild, 0);
  // Without this, a grandchild that had ended on its own would pass the check after the kill.
  ASSERT_FALSE(process_ended(grandchild));
  ::kill(parent.pid(), SIGKILL);  // only the parent: the grandchild leads a group of its own
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
  EXPECT_EQ(parent.wait(), 128 + SIGKILL);
}

TEST(Spawner, EveryProcessOfAJobEndsWhenItsOwnerIsKilled) {
  // The processes below the agent have pids we are not told, so they are found by this marker.
  const std::string marker = testing::new_marker("owner");
  auto [parent, agent] = start_probe_parent(true, {kProbe, "agent", marker});
  ASSERT_GT(agent, 0);
  // Killing the owner before the tree has grown to four processes would test too little.
  ASSERT_TRUE(eventually([&] { return testing::processes_marked(marker).size() >= 4; }));
  ::kill(parent.pid(), SIGKILL);
  EXPECT_TRUE(eventually([&] { return testing::processes_marked(marker).empty(); }));
  EXPECT_EQ(parent.wait(), 128 + SIGKILL);
}

TEST(Spawner, ChildMeantToOutliveItsParentSurvivesIt) {
  auto [parent, grandchild] = start_probe_parent(false);
  ASSERT_GT(grandchild, 0);
  ::kill(parent.pid(), SIGKILL);
  EXPECT_EQ(parent.wait(), 128 + SIGKILL);
  // Survival cannot be polled for, so a fixed delay gives a wrongful kill time to show.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(process_ended(grandchild));
  ::kill(grandchild, SIGKILL);
}

}  // namespace
}  // namespace vellicor::os
