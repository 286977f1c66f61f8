#include "core/adapters/claude/session_task.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <array>
#include <random>

#include "core/adapters/claude/stream_events.h"

namespace vellicor::claude {

using proc::ProcessLine;
using proc::report_status;
using records::OutputKind;
using records::SessionStatus;

namespace {

// Completes when the stop value changed or its sender is gone, and then sets `requested`. When it
// loses the race it leaves `requested` alone: a change it did not take is still seen next round.
asio::awaitable<void> stop_signal(async::WatchReceiver<bool>& stop, bool& requested) {
  const bool changed = co_await stop.changed();
  if (changed) {
    requested = true;
    co_return;
  }
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() == asio::cancellation_type::none) requested = true;  // the sender is gone
}

enum class Source { lines, input, stop };

void send_input(ClaudeSessionState& s, const std::string& text) {
  s.output->push_str(s.spec_id, OutputKind::user, text);
  s.process.stdin.send(claude_input_line(text));  // a closed input drops the line silently
  report_status(s.session_id, s.status, SessionStatus::running, std::nullopt);
}

}  // namespace

asio::awaitable<std::optional<std::int32_t>> claude_session_task(ClaudeSessionState s) {
  using namespace asio::experimental::awaitable_operators;
  std::minstd_rand rng(std::random_device{}());
  std::array<Source, 3> order = {Source::lines, Source::input, Source::stop};
  bool input_open = true;
  bool stop_requested = false;
  std::optional<std::int32_t> result;

  // The initial prompt, queued before the task started, goes first, so its row comes before
  // anything the program prints.
  if (auto text = s.input.try_recv()) send_input(s, *text);
  for (;;) {
    if (input_open) {
      co_await (s.process.lines.ready() || s.input.ready() || stop_signal(s.stop, stop_requested));
    } else {
      co_await (s.process.lines.ready() || stop_signal(s.stop, stop_requested));
    }
    std::shuffle(order.begin(), order.end(), rng);
    bool lines_ended = false;
    bool stopping = false;
    for (const Source source : order) {
      if (source == Source::lines) {
        if (auto line = s.process.lines.try_recv()) {
          if (line->stream == ProcessLine::Stream::Stdout) {
            if (auto status = handle_claude_event(line->text, s.spec_id, *s.output)) {
              report_status(s.session_id, s.status, *status, std::nullopt);
            }
          } else {
            s.output->push(s.spec_id, OutputKind::error, std::move(line->text));
          }
          break;
        }
        if (s.process.lines.is_closed()) {
          lines_ended = true;
          break;
        }
      } else if (source == Source::input) {
        if (!input_open) continue;
        if (auto text = s.input.try_recv()) {
          send_input(s, *text);
          break;
        }
        if (s.input.is_closed()) input_open = false;  // the stop sender goes with it
      } else if (stop_requested || s.stop.has_changed()) {
        stopping = true;
        break;
      }
    }
    if (lines_ended) {
      const auto code = co_await s.process.wait();
      if (code) result = static_cast<std::int32_t>(*code);
      break;
    }
    if (stopping) {
      co_await s.process.kill();
      break;
    }
  }
  s.approvals->cancel_session(s.spec_id);
  co_return result;
}

}  // namespace vellicor::claude
