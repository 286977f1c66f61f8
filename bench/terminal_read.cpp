// Throughput of a terminal's read path: the same stream of bytes read raw from a pty master, then
// through the terminal registry (read thread, scrollback ring, one event per chunk), as bytes per
// second and their ratio.
//
//   bench_terminal_read [MiB]     (default 256)

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/os/pty.h"
#include "core/os/spawner.h"
#include "core/terminal/registry.h"
#include "core/terminal/terminal_threads.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> writer_args(std::uint64_t bytes) {
  return {"-c", "stty raw -echo; exec head -c " + std::to_string(bytes) + " /dev/zero"};
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Bytes per second of a plain read loop on the pty master.
double raw_rate(std::uint64_t bytes) {
  auto pty = vellicor::os::open_pty(80, 24);
  if (!pty) {
    std::fprintf(stderr, "pty: %s\n", pty.error().message().c_str());
    std::exit(1);
  }
  vellicor::os::SpawnRequest request;
  request.program = "sh";
  request.args = writer_args(bytes);
  request.pty_slave_fd = pty->slave.get();
  const auto start = Clock::now();
  auto child = vellicor::os::spawn(request);
  pty->slave.reset();
  if (!child) {
    std::fprintf(stderr, "spawn: %s\n", child.error().message().c_str());
    std::exit(1);
  }
  std::vector<char> buf(vellicor::terminal::kReadChunk);
  std::uint64_t got = 0;
  for (;;) {
    const ssize_t n = ::read(pty->master.get(), buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  const double elapsed = seconds_since(start);
  child->reap();
  if (got != bytes)
    std::fprintf(stderr, "raw: got %llu of %llu bytes\n", (unsigned long long)got, (unsigned long long)bytes);
  return static_cast<double>(got) / elapsed;
}

// Bytes per second through the registry, counted in the output callback.
double registry_rate(std::uint64_t bytes) {
  vellicor::terminal::TerminalRegistry registry;
  std::mutex m;
  std::condition_variable cv;
  std::uint64_t got = 0;
  vellicor::terminal::TerminalSpec spec;
  spec.id = "bench";
  spec.program = "sh";
  spec.args = writer_args(bytes);
  const auto start = Clock::now();
  const auto info = registry.open(spec, [&](vellicor::terminal::TerminalEvent event) {
    if (auto* out = std::get_if<vellicor::terminal::TerminalOutput>(&event)) {
      std::lock_guard lock(m);
      got += out->data.size();
      if (got >= bytes) cv.notify_all();
    }
  });
  if (!info) {
    std::fprintf(stderr, "open: %s\n", info.error().c_str());
    std::exit(1);
  }
  std::unique_lock lock(m);
  cv.wait_for(lock, std::chrono::minutes(5), [&] { return got >= bytes; });
  const double elapsed = seconds_since(start);
  const std::uint64_t total = got;
  lock.unlock();
  registry.close("bench");
  if (total != bytes)
    std::fprintf(stderr, "registry: got %llu of %llu bytes\n", (unsigned long long)total, (unsigned long long)bytes);
  return static_cast<double>(total) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const std::uint64_t bytes = mib << 20;
  raw_rate(bytes / 16);  // warm-up: page cache, spawner thread
  const double raw = raw_rate(bytes);
  const double reg = registry_rate(bytes);
  std::printf("raw pty read:      %8.1f MiB/s\n", raw / (1 << 20));
  std::printf("terminal registry: %8.1f MiB/s\n", reg / (1 << 20));
  std::printf("ratio (registry / raw): %.3f\n", reg / raw);
  return 0;
}
