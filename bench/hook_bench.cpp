// Hook server figures over real loopback connections:
//   - permission round trip: request -> ApprovalAdded event -> resolve -> reply, p50/p99;
//   - notice latency while 500 permission requests are held open, p50/p99;
//   - the permission round trip again with those 500 held;
//   - notice latency while four clients send heads of 5,000 header lines with a wrong token.
// Usage: hook_bench [round trips] [notices] [held]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/base/ids.h"
#include "core/hooks/hook_server.h"
#include "core/hooks/http_client.h"

using vellicor::approvals::ApprovalRegistry;
using vellicor::hooks::exchange;
using vellicor::hooks::HookServer;
using vellicor::hooks::HookSession;
using vellicor::hooks::post_with_token;
using vellicor::records::ApprovalDecision;
using vellicor::records::event_channel;
using vellicor::records::EventSender;
using vellicor::records::SupervisorEvent;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBashRequest =
    R"({"hook_event_name":"PermissionRequest","cwd":"/home/you/src/shop","tool_name":"Bash","tool_input":{"command":"ls -la","description":"List files"}})";

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // The index is p * n - 1, cut to a whole number: 2000 samples give 999 for p50. A single sample
  // gives -0.5, which max lifts to 0.
  auto at = [&](double p) {
    const auto i = static_cast<std::size_t>(std::max(0.0, p * static_cast<double>(samples.size()) - 1));
    return samples[std::min(i, samples.size() - 1)];
  };
  std::printf("%-40s n=%-6zu p50=%8.1f us  p99=%8.1f us  max=%8.1f us\n", what, samples.size(), at(0.50), at(0.99),
              samples.back());
}

// A missing argument takes the fallback, but text that atoi cannot read as a number becomes 0.
int arg_or(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

// The phases build on each other: round trips and notices on an idle server come first, then both
// again with the held requests open. Those stay open during the flood too, so its notice figure
// carries both loads.
int main(int argc, char** argv) {
  const int round_trips = arg_or(argc, argv, 1, 2000);
  const int notices = arg_or(argc, argv, 2, 2000);
  const int held_count = arg_or(argc, argv, 3, 500);

  auto [tx, rx] = event_channel();
  // Registry and server each get a copy of the sender, so resetting tx alone at the end would not
  // close the channel.
  auto approvals = std::make_shared<ApprovalRegistry>(std::optional<EventSender>(tx));
  auto started = HookServer::start(approvals, std::optional<EventSender>(tx), {.wait = std::chrono::minutes(10)});
  if (!started) {
    std::fprintf(stderr, "hook_bench: %s\n", started.error().c_str());
    return 1;
  }
  // Only a reference: started keeps ownership, and server must not be used once started is reset.
  auto& server = **started;
  const std::string fast_token = vellicor::new_hook_token();
  const std::string held_token = vellicor::new_hook_token();
  // Separate session ids let the user thread tell the two kinds of request apart, and let
  // cancel_session release the held ones alone.
  server.register_session("fast", HookSession{fast_token, {"Bench", "claude", "p", "Project", "Work"}});
  server.register_session("held", HookSession{held_token, {"Held", "claude", "p", "Project", "Work"}});

  // Plays the user: approves every request of "fast" as soon as its event arrives, counts the rest.
  std::atomic<int> held_open{0};
  std::thread user([&] {
    // Ends when recv_blocking returns nothing, which the resets at the end of main bring about.
    while (auto event = rx.recv_blocking()) {
      if (const auto* added = event->get_if<SupervisorEvent::ApprovalAdded>()) {
        if (added->approval.request.session_id == "fast") {
          (void)approvals->resolve(added->approval.id, ApprovalDecision::approve());
        } else {
          // Left unresolved on purpose: the client stays blocked, and the count tells main when
          // all requests are waiting.
          held_open.fetch_add(1);
        }
      }
    }
  });

  const std::string fast_request = post_with_token("/claude/permission/fast", fast_token, kBashRequest);
  const std::string notice_request =
      post_with_token("/agent/notice/fast", fast_token, R"({"hook_event_name":"Notification","message":"hi"})");

  // Sends one request at a time, so the samples are latencies without queueing behind each other.
  // The clock stops before the status is checked.
  auto measure = [&](const std::string& request, int count, int expected_status) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const auto before = Clock::now();
      const auto reply = exchange(server.port(), request);
      const auto took = Clock::now() - before;
      if (!reply || reply->status != expected_status) {
        std::fprintf(stderr, "hook_bench: unexpected reply: %s\n", reply ? reply->body.c_str() : reply.error().c_str());
        // Returning from main here would destroy the joinable user thread and so call
        // std::terminate; std::exit leaves main's locals alone.
        std::exit(1);
      }
      samples.push_back(micros(took));
    }
    return samples;
  };

  report("permission round trip", measure(fast_request, round_trips, 200));
  report("notice", measure(notice_request, notices, 200));

  std::vector<std::thread> held;
  const std::string held_request = post_with_token("/claude/permission/held", held_token, kBashRequest);
  const auto hold_start = Clock::now();
  for (int i = 0; i < held_count; ++i) {
    // One thread per request, since exchange blocks until its reply. The threads use held_request
    // and server by reference, so both must outlive the joins below.
    held.emplace_back([&] { (void)exchange(server.port(), held_request, std::chrono::minutes(5)); });
  }
  while (held_open.load() < held_count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Covers thread creation up to the last counted event, plus up to about one sleep of the 1 ms
  // polling.
  std::printf("%d permission requests held open after %.1f ms\n", held_count, micros(Clock::now() - hold_start) / 1000);

  char label[64];
  std::snprintf(label, sizeof label, "notice, %d held", held_count);
  report(label, measure(notice_request, notices, 200));
  std::snprintf(label, sizeof label, "permission round trip, %d held", held_count);
  report(label, measure(fast_request, round_trips, 200));

  // Wrong-token heads of 5,000 short header lines (about 25 KiB each), sent back to back.
  std::string long_head =
      "POST /agent/notice/fast HTTP/1.1\r\nX-Vellicor-Token: " + vellicor::new_hook_token() + "\r\n";
  for (int i = 0; i < 5000; ++i) long_head += "A:b\r\n";
  long_head += "Content-Length: 2\r\n\r\n{}";
  std::atomic<bool> flooding{true};
  std::atomic<long> refused{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 4; ++i) {
    flood.emplace_back([&] {
      while (flooding.load()) {
        const auto reply = exchange(server.port(), long_head);
        // Counts 403 replies alone, so failed exchanges do not raise the rate.
        if (reply && reply->status == 403) refused.fetch_add(1);
      }
    });
  }
  const auto flood_start = Clock::now();
  report("notice, heads of 5000 lines flooding", measure(notice_request, notices, 200));
  // The flag is read between exchanges, so each thread first finishes the one under way. Joining
  // before the count is read makes it final; the elapsed time includes this tail.
  flooding.store(false);
  for (auto& t : flood) t.join();
  std::printf("%ld long heads refused, %.0f a second\n", refused.load(),
              static_cast<double>(refused.load()) / (micros(Clock::now() - flood_start) / 1e6));

  const auto release = Clock::now();
  // Ends the wait of every held request at once; the time printed runs until the last client
  // thread has finished.
  approvals->cancel_session("held");
  for (auto& t : held) t.join();
  std::printf("%d held requests answered %.1f ms after cancel_session\n", held_count,
              micros(Clock::now() - release) / 1000);

  // Server, tx and registry must all let go of their senders before the join: with one left,
  // recv_blocking would keep waiting and join would never return.
  started->reset();
  tx.reset();
  approvals.reset();
  user.join();
  return 0;
}
