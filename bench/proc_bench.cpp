// Agent process figures:
//   - spawn: /bin/true started through the spawner thread in a job (the default), without a job, and
//     with fork+exec on the calling thread, median of N each, interleaved in one run. For the spawner
//     the time is split into start (`spawn` returns: the program has exec'd), end (`wait` returns)
//     and reap; "guardian alone" is the job guardian started without a job and ending at once (its
//     fork, exec and exit). The start of a job is the start without one plus the guardian's: the
//     guardian execs, then forks the program. On a busy machine every new process may wait for a
//     processor, and a job's start has two in a row.
//   - lines: a child writes M lines of 100 bytes; lines per second through `AgentProcess` against a
//     plain blocking read of the same stream from `cat` of a file.
//   - owner's end: a stand-in for the program that owns four agents' jobs, each with processes that
//     detached in every usual way (core/adapters/proc/test_job_owner_probe.cpp), is killed with
//     SIGKILL; the time until no process of its jobs is left, median and longest of R rounds.
// Usage: proc_bench [spawns] [lines] [owner rounds]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/adapters/proc/agent_process.h"
#include "core/base/ids.h"
#include "core/os/fd.h"
#include "core/os/run.h"
#include "core/os/spawner.h"
#include "core/testing/block_on.h"
#include "core/testing/processes.h"

namespace async = vellicor::async;
namespace os = vellicor::os;
using vellicor::proc::AgentProcess;

namespace {

using Clock = std::chrono::steady_clock;

int arg_or(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double us_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

double us_since(Clock::time_point t) { return us_between(t, Clock::now()); }

// Medians of one way of starting a child, phase by phase.
struct Phases {
  std::vector<double> start, end, reap, total;

  // Starts, waits for and reaps one child; false when it could not be started as asked.
  bool measure(const os::SpawnRequest& req) {
    const auto t0 = Clock::now();
    auto child = os::spawn(req);
    const auto t1 = Clock::now();
    if (!child || child->has_job() != req.job) return false;
    child->wait();
    const auto t2 = Clock::now();
    child->reap();
    const auto t3 = Clock::now();
    start.push_back(us_between(t0, t1));
    end.push_back(us_between(t1, t2));
    reap.push_back(us_between(t2, t3));
    total.push_back(us_between(t0, t3));
    return true;
  }

  void print(const char* what) const {
    std::printf("  %-16s start %6.0f us, end %6.0f us, reap %6.0f us\n", what, median(start), median(end),
                median(reap));
  }
};

// Milliseconds from the owner's SIGKILL until no process of its jobs is left; nothing when the owner
// could not be started with all its processes.
std::optional<double> owner_end_ms() {
  using vellicor::testing::processes_marked;
  const std::string marker = vellicor::testing::new_marker("bench-owner");
  auto out = os::make_pipe();
  if (!out) return std::nullopt;
  os::SpawnRequest request;
  request.program = VELLICOR_JOB_OWNER_PROBE;
  request.args = {marker};
  request.stdout_fd = out->write.get();
  request.job = false;  // only the owner's own jobs may end them
  auto owner = os::spawn(request);
  if (!owner) return std::nullopt;
  out->write.reset();
  if (vellicor::testing::read_line(out->read.get()) != "ready") return std::nullopt;
  // The owner, and four agents with three processes each.
  const auto given_up = Clock::now() + std::chrono::seconds(60);
  while (processes_marked(marker).size() < 17) {
    if (Clock::now() > given_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto killed = Clock::now();
  ::kill(owner->pid(), SIGKILL);
  while (!processes_marked(marker).empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double ms = us_since(killed) / 1e3;
  owner->reap();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int spawns = arg_or(argc, argv, 1, 200);
  const int lines = arg_or(argc, argv, 2, 500000);
  const int owner_rounds = arg_or(argc, argv, 3, 10);

  os::SpawnRequest in_job_req;
  in_job_req.program = "/bin/true";
  os::SpawnRequest no_job_req = in_job_req;
  no_job_req.job = false;
  os::SpawnRequest guardian_req;
  guardian_req.program = VELLICOR_JOB_GUARDIAN;  // without arguments it ends at once
  guardian_req.job = false;

  Phases in_job, no_job, guardian;
  std::vector<double> direct;
  for (int i = 0; i < spawns; ++i) {
    if (!in_job.measure(in_job_req) || !no_job.measure(no_job_req) || !guardian.measure(guardian_req)) return 1;

    const auto t = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/true", "/bin/true", nullptr);
      ::_exit(127);
    }
    int status;
    ::waitpid(pid, &status, 0);
    direct.push_back(us_since(t));
  }
  std::printf("spawn+reap /bin/true: in a job %.0f us, without a job %.0f us, fork on caller %.0f us (median of %d)\n",
              median(in_job.total), median(no_job.total), median(direct), spawns);
  in_job.print("in a job");
  no_job.print("without a job");
  guardian.print("guardian alone");

  const auto file = std::filesystem::temp_directory_path() / ("vellicor-proc-bench-" + vellicor::new_temp_suffix());
  {
    std::ofstream out(file, std::ios::binary);
    const std::string line(99, 'x');
    for (int i = 0; i < lines; ++i) out << line << '\n';
  }

  async::Runtime rt(2);
  os::SpawnRequest cat;
  cat.program = "cat";
  cat.args = {file.string()};
  auto t = Clock::now();
  auto proc = AgentProcess::spawn(rt.executor(), cat, {});
  if (!proc) return 1;
  const auto got = *vellicor::testing::block_on(rt, [](AgentProcess& p) -> asio::awaitable<std::size_t> {
    std::size_t n = 0;
    for (;;) {
      const auto line = co_await p.lines.recv();
      if (!line) break;
      ++n;
    }
    co_return n;
  }(*proc));
  const double ours_s = us_since(t) / 1e6;

  t = Clock::now();
  auto raw = os::run_captured(cat, std::chrono::seconds(60));
  const double raw_s = us_since(t) / 1e6;
  std::filesystem::remove(file);
  if (!raw) return 1;
  std::printf("lines: %zu in %.3f s (%.0f lines/s, %.1f MB/s); raw capture of the same stream %.3f s; ratio %.2f\n",
              got, ours_s, got / ours_s, got * 100.0 / ours_s / 1e6, raw_s, ours_s / raw_s);

  std::vector<double> owner_end;
  for (int i = 0; i < owner_rounds; ++i) {
    const std::optional<double> ms = owner_end_ms();
    if (!ms) return 1;
    owner_end.push_back(*ms);
  }
  if (!owner_end.empty()) {
    std::printf(
        "owner's end: every process of its 4 jobs gone %.1f ms after its SIGKILL (median of %d, longest %.1f ms)\n",
        median(owner_end), owner_rounds, *std::max_element(owner_end.begin(), owner_end.end()));
  }
  return 0;
}
