// Output log figures:
//   - push throughput: W writer threads push short rows into their own sessions while the flusher
//     runs (40 ms interval) and a reader drains the events, rows per second;
//   - read: one 200-row page out of a full 5000-row session, p50/p99.
// Usage: output_bench [rows per writer] [writers]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/output/output_log.h"

using vellicor::async::Runtime;
using vellicor::output::OutputLog;
using vellicor::records::event_channel;
using vellicor::records::EventSender;
using vellicor::records::OutputKind;
using vellicor::records::SupervisorEvent;

namespace {

using Clock = std::chrono::steady_clock;

int arg_or(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  const int rows = arg_or(argc, argv, 1, 200000);
  const int writers = arg_or(argc, argv, 2, 4);

  Runtime rt(2);
  auto [tx, rx] = event_channel();
  auto log = std::make_shared<OutputLog>(std::optional<EventSender>(std::move(tx)), 5000);
  auto flusher = OutputLog::spawn_flusher(log, rt.executor(), std::chrono::milliseconds(40));

  std::size_t delivered = 0;
  std::thread reader([&, rx = std::move(rx)]() mutable {
    while (auto e = rx.recv_blocking()) delivered += e->get_if<SupervisorEvent::Output>()->rows.size();
  });

  const std::string text = "agent says something of ordinary length, about eighty bytes long..........";
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      const std::string id = "session-" + std::to_string(w);
      for (int i = 0; i < rows; ++i) log->push_str(id, OutputKind::agent, text);
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("push: %d writers x %d rows in %.3f s = %.0f rows/s\n", writers, rows, seconds,
              writers * static_cast<double>(rows) / seconds);

  // Pages start anywhere in the kept rows (the newest 5000, fewer when fewer were pushed).
  const int kept = std::min(rows, 5000);
  std::vector<double> samples;
  for (int i = 0; i < 2000; ++i) {
    const auto from = static_cast<std::uint64_t>(rows - kept + i % std::max(1, kept - 200));
    const auto t0 = Clock::now();
    const auto page = log->read("session-0", from, 200);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (page.rows.empty()) std::abort();
  }
  std::sort(samples.begin(), samples.end());
  std::printf("read 200 rows: p50=%.1f us  p99=%.1f us\n", samples[samples.size() / 2],
              samples[samples.size() * 99 / 100]);

  flusher.abort();
  flusher.join_blocking();
  log->flush();  // rows pushed since the flusher's last tick
  log.reset();   // the last sender goes with the log: the reader ends
  reader.join();
  std::printf("rows delivered in events: %zu (the newest 5000 per session at most per batch)\n", delivered);
  return 0;
}
