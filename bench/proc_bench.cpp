// Agent process figures:
//   - spawn: start and reap /bin/true through the spawner thread in a job (the default), without a
//     job, and with fork+exec on the calling thread, median of N each, interleaved in one run (the
//     first difference is the job layer, the second the hand-over to the spawner thread);
//   - lines: a child writes M lines of 100 bytes; lines per second through `AgentProcess` against a
//     plain blocking read of the same stream from `cat` of a file.
// Usage: proc_bench [spawns] [lines]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/adapters/proc/agent_process.h"
#include "core/os/run.h"
#include "core/testing/block_on.h"

namespace {

using namespace vellicor;
using Clock = std::chrono::steady_clock;

int arg_or(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double us_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int spawns = arg_or(argc, argv, 1, 200);
  const int lines = arg_or(argc, argv, 2, 500000);

  std::vector<double> in_job, no_job, direct;
  for (int i = 0; i < spawns; ++i) {
    for (const bool job : {true, false}) {
      const auto t = Clock::now();
      os::SpawnRequest req;
      req.program = "/bin/true";
      req.job = job;
      auto child = os::spawn(req);
      if (!child || child->has_job() != job) return 1;
      child->wait();
      child->reap();
      (job ? in_job : no_job).push_back(us_since(t));
    }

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
              median_us(in_job), median_us(no_job), median_us(direct), spawns);

  const auto file = std::filesystem::temp_directory_path() / ("vellicor-proc-bench-" + std::to_string(::getpid()));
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
  return 0;
}
