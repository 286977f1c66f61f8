#include "core/terminal/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "core/base/files.h"
#include "core/base/text.h"
#include "core/os/fd.h"
#include "core/os/proc_table.h"
#include "core/os/spawner.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::proc_state;
using testing::process_ended;
using testing::ScratchDir;
using testing::write_file;

TerminalSpec shell_spec(const std::string& id, const std::string& script) {
  TerminalSpec spec;
  spec.id = id;
  spec.program = "sh";
  spec.args = {"-c", script};
  return spec;
}

// What the terminals report. The terminals' threads share the recorder, so late events of a finished
// test are harmless.
class TerminalEvents {
 public:
  TerminalCallback callback() const {
    return [recorder = recorder_](TerminalEvent event) { recorder->record(std::move(event)); };
  }

  // Everything the given opening printed so far.
  std::string output(std::uint64_t instance) const {
    std::string out;
    for (const auto& e : recorder_->items()) {
      if (const auto* o = std::get_if<TerminalOutput>(&e); o && o->instance == instance) out += o->data;
    }
    return out;
  }

  bool wait_for_output(std::uint64_t instance, const std::string& needle,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return eventually([&] { return output(instance).find(needle) != std::string::npos; }, limit);
  }

  std::optional<TerminalExit> wait_for_exit(std::uint64_t instance,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::optional<TerminalExit> found;
    eventually(
        [&] {
          if (const auto at = exit_index(instance)) found = std::get<TerminalExit>(recorder_->items()[*at]);
          return found.has_value();
        },
        limit);
    return found;
  }

  // Where in the order of all events the exit of `instance` came, and its first output holding `needle`.
  std::optional<std::size_t> exit_index(std::uint64_t instance) const {
    return find([&](const TerminalEvent& e) {
      const auto* x = std::get_if<TerminalExit>(&e);
      return x && x->instance == instance;
    });
  }
  std::optional<std::size_t> output_index(std::uint64_t instance, const std::string& needle) const {
    return find([&](const TerminalEvent& e) {
      const auto* o = std::get_if<TerminalOutput>(&e);
      return o && o->instance == instance && o->data.find(needle) != std::string::npos;
    });
  }

 private:
  template <typename Match>
  std::optional<std::size_t> find(Match match) const {
    const auto events = recorder_->items();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (match(events[i])) return i;
    }
    return std::nullopt;
  }

  std::shared_ptr<testing::Recorder<TerminalEvent>> recorder_ = std::make_shared<testing::Recorder<TerminalEvent>>();
};

std::size_t count_entries(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Our children, leaving out the one job guardian the spawner keeps waiting for the next job.
std::size_t count_children() {
  std::size_t n = 0;
  for (const auto& [pid, entry] : os::read_process_table()) n += entry.parent == static_cast<std::uint32_t>(::getpid());
  return n - std::min<std::size_t>(n, testing::job_guardians(::getpid(), true).empty() ? 0 : 1);
}

class Terminals : public ::testing::Test {
 protected:
  TerminalInfo open_ok(TerminalSpec spec) {
    auto info = registry_.open(std::move(spec), events_.callback());
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error());
    return info.value_or(TerminalInfo{});
  }

  TerminalEvents events_;
  TerminalRegistry registry_;
};

TEST_F(Terminals, SizeIsAtLeastTenByTwoAndTermIsSet) {
  auto spec = shell_spec("size", "stty size; echo \"$TERM $COLORTERM $TERM_PROGRAM\"");
  spec.cols = 5;
  spec.rows = 1;
  spec.env["TERM"] = "dumb";
  const auto info = open_ok(spec);
  const auto exit = events_.wait_for_exit(info.instance);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(exit->id, "size");
  EXPECT_EQ(events_.output(info.instance), "2 10\r\nxterm-256color truecolor Vellicor\r\n");
}

TEST_F(Terminals, ResizeAppliesTheSameBounds) {
  const auto info = open_ok(shell_spec("rs", "read line; stty size; read line; stty size"));
  ASSERT_TRUE(registry_.resize("rs", 0, 0).has_value());
  ASSERT_TRUE(registry_.write("rs", "a\n").has_value());
  ASSERT_TRUE(events_.wait_for_output(info.instance, "2 10\r\n"));
  ASSERT_TRUE(registry_.resize("rs", 132, 43).has_value());
  ASSERT_TRUE(registry_.write("rs", "b\n").has_value());
  EXPECT_TRUE(events_.wait_for_output(info.instance, "43 132\r\n"));
}

TEST_F(Terminals, ControlCEndsTheForegroundProgram) {
  TerminalSpec spec;
  spec.id = "sleeper";
  spec.program = "sleep";
  spec.args = {"100"};
  const auto info = open_ok(spec);
  ASSERT_TRUE(registry_.write("sleeper", "\x03").has_value());
  const auto exit = events_.wait_for_exit(info.instance);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 130);  // 128 + SIGINT
}

TEST_F(Terminals, MissingProgramFailsAtOnceNamingProgramAndFolder) {
  ScratchDir dir;
  TerminalSpec spec;
  spec.id = "missing";
  spec.program = "/nonexistent";
  spec.args = {"two words"};
  spec.cwd = dir.path();
  const auto info = registry_.open(spec, events_.callback());
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(), "failed to start `/nonexistent 'two words'` in cwd `" + dir.path().string() +
                              "`: No such file or directory");
  EXPECT_FALSE(registry_.is_open("missing"));
}

TEST_F(Terminals, ProgramIsLookedUpOnTheChildsPathAndEnvironmentIsApplied) {
  ScratchDir dir;
  write_file(dir / "bin" / "hello-probe", "#!/bin/sh\necho \"cwd=$(pwd) keep=$KEEP gone=${GONE-unset} both=$BOTH\"\n",
             0755);
  ::setenv("GONE", "inherited", 1);
  ::setenv("BOTH", "inherited", 1);
  TerminalSpec spec;
  spec.id = "env";
  spec.program = "hello-probe";
  spec.cwd = dir / "does-not-exist";
  spec.env_remove = {"GONE", "BOTH"};
  spec.env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
              {"KEEP", "1"},
              {"BOTH", "set"},
              {"HOME", dir.path().string()}};
  const auto info = open_ok(spec);
  ::unsetenv("GONE");
  ::unsetenv("BOTH");
  ASSERT_TRUE(events_.wait_for_exit(info.instance).has_value());
  EXPECT_EQ(events_.output(info.instance), "cwd=" + dir.path().string() + " keep=1 gone=unset both=set\r\n");
  EXPECT_EQ(info.program, "hello-probe");
}

TEST_F(Terminals, ChildHasOnlyTheThreeStandardDescriptors) {
  // The probe lists its descriptors as it starts. (A shell pipeline would not do: the shell may still
  // hold its end of the pipe while `ls` looks.)
  TerminalSpec spec;
  spec.id = "fds";
  spec.program = VELLICOR_OS_PROBE;
  spec.args = {"fds"};
  const auto info = open_ok(spec);
  ASSERT_TRUE(events_.wait_for_exit(info.instance).has_value());
  EXPECT_EQ(events_.output(info.instance), "0 1 2\r\n");
}

TEST_F(Terminals, ScrollbackKeepsExactlyTheLast512KiB) {
  ScratchDir dir;
  std::string data(600000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('!' + (i * 7 + i / 1000) % 90);
  write_file(dir / "data", data);
  // Raw output, so the bytes arrive exactly as written.
  const auto info = open_ok(shell_spec("big", "stty -opost; cat '" + (dir / "data").string() + "'; exec sleep 100"));
  ASSERT_TRUE(eventually([&] { return events_.output(info.instance).size() >= data.size(); }, 10s));
  EXPECT_EQ(events_.output(info.instance), data);
  const auto kept = registry_.attach("big");
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 524288u);
  EXPECT_EQ(*kept, data.substr(data.size() - 524288));
}

TEST_F(Terminals, ExitIsReportedSoonAndLaterOutputStillFollows) {
  // When a session leader ends, the kernel sends SIGHUP to the terminal's foreground group, which
  // the background job shares here; it ignores that (from before it starts) to go on printing. It
  // prints only once this test lets it go, so an exit that waited for it would never come.
  ScratchDir dir;
  const auto gate = dir.path() / "go";
  const auto started = std::chrono::steady_clock::now();
  const auto info = open_ok(shell_spec(
      "late", "trap '' HUP; (while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done; echo late) & exit 3"));
  const auto exit = events_.wait_for_exit(info.instance);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(exit.has_value()) << "the exit waited for the background job, which still holds the terminal";
  EXPECT_EQ(exit->code, 3);
  // Its time open runs from the open to the exit, not to the last output.
  EXPECT_LE(exit->open_ms, static_cast<std::uint64_t>(waited.count()));
  EXPECT_TRUE(registry_.is_open("late"));  // an exit does not remove the terminal
  write_file(gate, "");
  ASSERT_TRUE(events_.wait_for_output(info.instance, "late")) << events_.output(info.instance);
  EXPECT_LT(*events_.exit_index(info.instance), *events_.output_index(info.instance, "late"));
}

TEST_F(Terminals, OutputBeforeTheEndArrivesBeforeTheExit) {
  const auto info = open_ok(shell_spec("order", "printf 'last words'; exit 0"));
  const auto exit = events_.wait_for_exit(info.instance);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(events_.output(info.instance), "last words");
}

TEST_F(Terminals, DuplicateIdIsRefusedAndTheFirstKeepsWorking) {
  const auto first = open_ok(shell_spec("dup", "while read line; do echo \"got $line\"; done"));
  const auto second = registry_.open(shell_spec("dup", "echo second"), events_.callback());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "terminal dup is already running");
  ASSERT_TRUE(registry_.write("dup", "ping\n").has_value());
  EXPECT_TRUE(events_.wait_for_output(first.instance, "got ping"));
}

TEST_F(Terminals, LateExitOfAClosedTerminalLeavesTheReopenedOneAlone) {
  const auto old_info = open_ok(shell_spec("same", "exec sleep 100"));
  registry_.close("same");
  const auto new_info = open_ok(shell_spec("same", "while read line; do echo \"new $line\"; done"));
  EXPECT_NE(old_info.instance, new_info.instance);

  // What the receiver of the events does with an exit: forget that opening.
  const auto old_exit = events_.wait_for_exit(old_info.instance);
  ASSERT_TRUE(old_exit.has_value());
  EXPECT_EQ(old_exit->code, 137);
  registry_.forget("same", old_exit->instance);

  ASSERT_TRUE(registry_.is_open("same"));
  ASSERT_TRUE(registry_.write("same", "hi\n").has_value());
  EXPECT_TRUE(events_.wait_for_output(new_info.instance, "new hi"));
  registry_.forget("same", new_info.instance);
  EXPECT_FALSE(registry_.is_open("same"));
}

TEST(TerminalRegistryEnd, NoCallbackRunsAfterCloseAllOrTheRegistrysEnd) {
  // A terminal that ends on its own and one still running when everything is closed; both exits
  // are reported by callbacks that take their time, as one that hands the exit on does.
  struct Case {
    const char* script;
    bool wait_for_the_exit_to_begin;
    bool destroy;  // else close_all
  };
  for (const Case c :
       {Case{"exit 4", true, true}, Case{"exec sleep 100", false, true}, Case{"exec sleep 100", false, false}}) {
    const std::string name = std::string(c.script) + (c.destroy ? ", destroyed" : ", closed");
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto registry = std::make_unique<TerminalRegistry>();
    const auto info = registry->open(shell_spec("slow", c.script), [entered, finished](TerminalEvent event) {
      if (!std::holds_alternative<TerminalExit>(event)) return;
      *entered = true;
      std::this_thread::sleep_for(300ms);
      *finished = true;
    });
    ASSERT_TRUE(info.has_value()) << info.error();
    if (c.wait_for_the_exit_to_begin) {
      ASSERT_TRUE(eventually([&] { return entered->load(); })) << name;
    }
    if (c.destroy) {
      registry.reset();
    } else {
      registry->close_all();
      EXPECT_FALSE(registry->is_open("slow")) << name;
    }
    EXPECT_TRUE(finished->load()) << name;
  }
}

bool has_thread(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (trim(read_file_or_empty(task.path() / "comm")) == name) return true;
  }
  return false;
}

// CPU time this process used, user and system together.
std::chrono::microseconds cpu_used() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST(TerminalWrites, NeverWaitForAChildThatDoesNotReadAndCloseStillWorks) {
  TerminalEvents events;
  TerminalRegistry registry({.input_queue_bytes = 1 << 20});
  // Raw input: a full input queue makes the writer wait (a canonical line would drop the excess).
  const auto info = registry.open(shell_spec("stuck", "stty raw -echo; echo ready; exec sleep 100"), events.callback());
  ASSERT_TRUE(info.has_value()) << info.error();
  ASSERT_TRUE(events.wait_for_output(info->instance, "ready"));

  // From another thread, as a command would: each write returns at once, taken or refused.
  auto outcome = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto writes = std::async(std::launch::async, [&] {
    std::vector<std::expected<void, std::string>> results;
    // Taken whole, though larger than the queue.
    results.push_back(registry.write("stuck", std::string(2 << 20, 'x'),
                                     [outcome](std::expected<void, std::string> r) { outcome->set_value(r); }));
    results.push_back(registry.write("stuck", "y"));
    return results;
  });
  ASSERT_EQ(writes.wait_for(10s), std::future_status::ready);  // none of them waits for the child
  const auto results = writes.get();
  EXPECT_TRUE(results[0].has_value());
  ASSERT_FALSE(results[1].has_value());  // the queue is full
  EXPECT_EQ(results[1].error(), "Resource temporarily unavailable");
  // Still there, waiting for room (it names itself as it starts, so the name may come late).
  EXPECT_TRUE(eventually([] { return has_thread("pty-write-stuck"); }, 5s));

  auto outcome_of_first = outcome->get_future();
  EXPECT_EQ(outcome_of_first.wait_for(0s), std::future_status::timeout) << "not written while the child reads nothing";
  registry.close("stuck");
  EXPECT_FALSE(registry.is_open("stuck"));
  ASSERT_EQ(outcome_of_first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome_of_first.get().error(), "no terminal stuck") << "the write that met the end learns it";
  EXPECT_EQ(registry.write("stuck", "x").error(), "no terminal stuck");
  EXPECT_TRUE(eventually([] { return !has_thread("pty-write-stuck"); }, 5s));
  EXPECT_TRUE(events.wait_for_exit(info->instance).has_value());
}

TEST(TerminalWrites, AWaitingWriteGivesUpWhenTheChildEndsAndNothingSpins) {
  TerminalEvents events;
  TerminalRegistry registry;
  // The child ends once the gate file is there, which the test lays down only after its write.
  ScratchDir dir;
  const auto gate = dir.path() / "go";
  const auto info =
      registry.open(shell_spec("ending", "stty raw -echo; echo ready; " + testing::sh_wait_for_file(gate, dir.path())),
                    events.callback());
  ASSERT_TRUE(info.has_value()) << info.error();
  ASSERT_TRUE(events.wait_for_output(info->instance, "ready"));
  // More than the terminal's input holds: the writer is still waiting for room when the child ends.
  std::promise<std::expected<void, std::string>> outcome;
  ASSERT_TRUE(registry
                  .write("ending", std::string(1 << 20, 'x'),
                         [&outcome](std::expected<void, std::string> r) { outcome.set_value(r); })
                  .has_value());
  write_file(gate, "");
  ASSERT_TRUE(events.wait_for_exit(info->instance).has_value());
  auto met = outcome.get_future();
  ASSERT_EQ(met.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(met.get().error(), "Input/output error") << "the write that met the hang-up reports it";

  // Once the child is gone, writes fail (from the writer's next wake-up on) instead of waiting.
  std::expected<void, std::string> written;
  ASSERT_TRUE(eventually([&] { return !(written = registry.write("ending", "x")).has_value(); }, 5s));
  EXPECT_EQ(written.error(), "Input/output error");

  // And nothing keeps trying: over a second this process stays all but idle.
  const auto before = cpu_used();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_used() - before, 200ms);
  registry.forget("ending");
}

TEST(TerminalWrites, BytesArriveInTheOrderWritten) {
  TerminalEvents events;
  TerminalRegistry registry;
  const auto info = registry.open(shell_spec("echo", "stty raw -echo; echo ready; exec cat"), events.callback());
  ASSERT_TRUE(info.has_value()) << info.error();
  ASSERT_TRUE(events.wait_for_output(info->instance, "ready"));
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string piece = std::to_string(i) + ",";
    expected += piece;
    ASSERT_TRUE(registry.write("echo", piece).has_value());
  }
  EXPECT_TRUE(events.wait_for_output(info->instance, expected)) << events.output(info->instance);
  registry.close("echo");
  EXPECT_TRUE(events.wait_for_exit(info->instance).has_value());
}

TEST_F(Terminals, CloseEndsAGrandchildInItsOwnGroupThatIgnoresHangup) {
  // With job control the background job gets a process group of its own, out of reach of a kill of
  // the child's group; ignoring SIGHUP lets it outlive the terminal's hang-up.
  const auto info = open_ok(shell_spec("tree", "set -m; trap '' HUP; sleep 1000 & echo \"gc=$!.\"; wait"));
  ASSERT_TRUE(events_.wait_for_output(info.instance, "."));
  const std::string out = events_.output(info.instance);
  const auto at = out.find("gc=");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t grandchild = std::stoi(out.substr(at + 3));
  ASSERT_FALSE(process_ended(grandchild));
  ASSERT_NE(proc_state(grandchild).value_or(testing::ProcState{}).pgrp, static_cast<pid_t>(*info.pid));

  registry_.close("tree");
  EXPECT_FALSE(registry_.is_open("tree"));
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
  const auto exit = events_.wait_for_exit(info.instance);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 137);
}

// An agent that leaves a child in a group of its own, a setsid daemon and a child that ignores
// SIGTERM and SIGHUP behind (see core/os/probe.cpp).
TEST_F(Terminals, ClosingOrForgettingEndsEveryProcessTheChildStarted) {
  for (const bool forget_after_exit : {false, true}) {
    SCOPED_TRACE(forget_after_exit ? "forget" : "close");
    const std::string marker = testing::new_marker("terminal");
    TerminalSpec spec;
    spec.id = marker;
    spec.program = VELLICOR_OS_PROBE;
    spec.args = {"agent", marker};
    if (forget_after_exit) spec.args.push_back("exit");
    const auto info = open_ok(spec);
    ASSERT_TRUE(events_.wait_for_output(info.instance, "ready"));
    ASSERT_TRUE(eventually([&] { return testing::processes_marked(marker).size() >= 3; }, 5s));
    if (forget_after_exit) {
      ASSERT_TRUE(events_.wait_for_exit(info.instance).has_value());
      EXPECT_GE(testing::processes_marked(marker).size(), 3u);  // the job holds them until then
      registry_.forget(spec.id);
    } else {
      registry_.close(spec.id);
    }
    EXPECT_TRUE(eventually([&] { return testing::processes_marked(marker).empty(); }, 5s));
  }
}

TEST_F(Terminals, OpenCloseCyclesLeakNoDescriptorsChildrenOrThreads) {
  const auto cycle = [&](int i) {
    TerminalSpec spec;
    spec.id = "cycle-" + std::to_string(i);
    spec.program = "sleep";
    spec.args = {"1000"};
    open_ok(spec);
    registry_.close(spec.id);
  };
  // Every terminal thread has ended once no thread is named "pty-…".
  const auto settled = [] {
    if (count_children() != 0) return false;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      if (read_file_or_empty(task.path() / "comm").starts_with("pty-")) return false;
    }
    return true;
  };
  // The long-lived helpers start with the first job: the spawner and reaper threads, and the guardian
  // kept waiting for the next job. (Not a terminal: its threads could still be starting, unnamed.)
  auto first = os::spawn(testing::sh_script("exit 0"));
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->reap(), 0);
  ASSERT_TRUE(eventually([] { return !testing::job_guardians(::getpid(), true).empty(); }, 10s));
  ASSERT_TRUE(eventually(settled, 10s));
  const std::size_t fds = count_entries("/proc/self/fd");
  const std::size_t threads = count_entries("/proc/self/task");
  for (int i = 0; i < 200; ++i) cycle(i);
  EXPECT_TRUE(eventually(settled, 10s)) << count_children();
  EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/fd") == fds; }, 10s)) << count_entries("/proc/self/fd");
  EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/task") == threads; }, 10s))
      << count_entries("/proc/self/task");
}

TEST_F(Terminals, ThreadsAreNamedAfterTheTerminal) {
  open_ok(shell_spec("abcdefghij", "exec sleep 100"));
  // The threads name themselves as they start, cut to the kernel's 15 bytes.
  EXPECT_TRUE(eventually([&] { return has_thread("pty-read-abcdef"); }, 5s));
  EXPECT_TRUE(eventually([&] { return has_thread("pty-wait-abcdef"); }, 5s));
  EXPECT_TRUE(eventually([&] { return has_thread("pty-write-abcde"); }, 5s));
}

TEST_F(Terminals, ListSnapshotAndUnknownIds) {
  const auto a = open_ok(shell_spec("a", "exec sleep 100"));
  const auto b = open_ok(shell_spec("b", "exec sleep 100"));
  auto listed = registry_.list();
  std::sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "a");
  EXPECT_EQ(listed[0].pid, a.pid);
  EXPECT_EQ(listed[0].program, "sh");
  EXPECT_EQ(registry_.snapshot(), (std::map<std::string, std::uint32_t>{{"a", *a.pid}, {"b", *b.pid}}));

  EXPECT_EQ(registry_.write("zzz", "x").error(), "no terminal zzz");
  EXPECT_EQ(registry_.resize("zzz", 80, 24).error(), "no terminal zzz");
  EXPECT_EQ(registry_.attach("zzz"), std::nullopt);
  EXPECT_FALSE(registry_.is_open("zzz"));
  registry_.close("zzz");
  registry_.forget("zzz");
  registry_.forget("a", a.instance + 1000);  // another opening of "a": left alone
  EXPECT_TRUE(registry_.is_open("a"));

  registry_.close_all();
  EXPECT_TRUE(registry_.list().empty());
  EXPECT_TRUE(eventually(
      [&] { return process_ended(static_cast<pid_t>(*a.pid)) && process_ended(static_cast<pid_t>(*b.pid)); }, 5s));
}

TEST(TerminalInfoJson, KeysInDeclaredOrder) {
  EXPECT_EQ(dump_compact(terminal_info_json({"shell-1", 4242, "/bin/bash", 7})),
            R"({"id":"shell-1","pid":4242,"program":"/bin/bash"})");
  EXPECT_EQ(dump_compact(terminal_info_json({"x", std::nullopt, "sh", 1})), R"({"id":"x","pid":null,"program":"sh"})");
}

TEST(TerminalHost, KillingTheHostEndsTheTerminalsChild) {
  auto out = os::make_pipe();
  ASSERT_TRUE(out.has_value());
  os::SpawnRequest request;
  request.program = VELLICOR_TERMINAL_PROBE;
  request.args = {"host"};
  request.stdout_fd = out->write.get();
  auto host = os::spawn(request);
  ASSERT_TRUE(host.has_value()) << host.error().message();
  out->write.reset();

  const std::string line = testing::read_line(out->read.get());
  ASSERT_FALSE(line.empty());
  const pid_t child = std::stoi(line);
  ASSERT_FALSE(process_ended(child));

  ::kill(host->pid(), SIGKILL);
  host->reap();
  EXPECT_TRUE(eventually([&] { return process_ended(child); }, 5s));
}

}  // namespace
}  // namespace vellicor::terminal
