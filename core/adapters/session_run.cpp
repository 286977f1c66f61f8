#include "core/adapters/session_run.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <array>
#include <random>
#include <utility>
#include <variant>

#include "core/approvals/registry.h"
#include "core/output/output_log.h"

namespace vellicor::adapters {

using records::OutputKind;
using records::SessionStatus;

namespace {

enum class Source : std::size_t { output = 0, input = 1, stop = 2 };

struct Run {
  std::unique_ptr<SessionAgent> agent;
  async::Receiver<std::string> input;
  async::WatchReceiver<bool> stop;
  std::string id;
  std::shared_ptr<approvals::ApprovalRegistry> approvals;
};

// Whatever the value: a new one, or the sender gone (the supervisor let go of the run). The runner
// never takes the change, so once seen it stays seen.
bool stop_seen(const async::WatchReceiver<bool>& stop) { return stop.has_changed() || stop.sender_gone(); }

asio::awaitable<std::optional<std::int32_t>> run_session(Run run) {
  using namespace asio::experimental::awaitable_operators;
  SessionAgent& agent = *run.agent;
  std::minstd_rand random(std::random_device{}());
  bool input_open = true;
  std::optional<std::int32_t> result;

  // The initial prompt, queued before the loop started, goes first, so its row comes before
  // anything the agent prints.
  if (std::optional<std::string> prompt = run.input.try_recv()) agent.handle_input(std::move(*prompt));
  for (;;) {
    const std::array<bool, 3> ready = {
        agent.output_waiting(),
        input_open && (run.input.queued() > 0 || run.input.is_closed()),
        stop_seen(run.stop),
    };
    if (!ready[0] && !ready[1] && !ready[2]) {
      auto output_ready = agent.output_ready();
      auto stop_ready = run.stop.ready();
      if (input_open) {
        auto input_ready = run.input.ready();
        co_await (std::move(output_ready) || std::move(input_ready) || std::move(stop_ready));
      } else {
        co_await (std::move(output_ready) || std::move(stop_ready));
      }
      continue;
    }
    // A fair choice among the ready sources: the one tried first is drawn each round.
    const std::size_t first = random() % ready.size();
    std::size_t chosen = first;
    while (!ready[chosen]) chosen = (chosen + 1) % ready.size();

    if (static_cast<Source>(chosen) == Source::stop) {
      co_await agent.stop();
      break;
    }
    if (static_cast<Source>(chosen) == Source::input) {
      std::optional<std::string> text = run.input.try_recv();
      if (text) {
        agent.handle_input(std::move(*text));
      } else {
        input_open = false;  // every sender is gone; the stop's sender went with them
      }
      continue;
    }
    if (agent.handle_output()) continue;

    // The output has ended: the agent's exit gives the result, unless a stop comes first.
    if (stop_seen(run.stop)) {
      co_await agent.stop();
      break;
    }
    auto exited = agent.wait_exit();
    auto stop_ready = run.stop.ready();
    std::variant<std::optional<std::int32_t>, std::monostate> ended =
        co_await (std::move(exited) || std::move(stop_ready));
    if (ended.index() == 0) {
      result = std::get<0>(ended);
    } else {
      co_await agent.stop();
    }
    break;
  }
  if (run.approvals) run.approvals->cancel_session(run.id);
  co_return result;
}

}  // namespace

SessionHandle begin_session(const async::Executor& executor, const SessionLaunch& launch, std::string first_row,
                            std::optional<std::uint32_t> pid, std::unique_ptr<SessionAgent> agent) {
  auto [input_tx, input_rx] = async::unbounded_channel<std::string>();
  auto [stop_tx, stop_rx] = async::watch_channel<bool>(false);
  const std::string& id = launch.spec.id;
  launch.output->push(id, OutputKind::system, std::move(first_row));
  proc::report_status(id, launch.status, SessionStatus::idle, std::nullopt);
  if (launch.spec.initial_prompt) input_tx.send(*launch.spec.initial_prompt);
  auto task = async::spawn(
      executor, run_session(Run{std::move(agent), std::move(input_rx), std::move(stop_rx), id, launch.approvals}));
  return SessionHandle{pid, std::move(input_tx), std::move(stop_tx), std::move(task)};
}

}  // namespace vellicor::adapters
