/*
 * Carries what happens in one terminal opening to the page and the supervisor. Output is sent only
 * while the map still holds a channel for the same opening number, so a terminal reopened under
 * the id is not mixed with its predecessor. An exit is emitted first, then the channel is removed,
 * and last a task reports it.
 */
#include "app/shell/commands/terminal_callback.h"

#include "core/base/json.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using supervisor::Supervisor;
using terminal::TerminalCallback;
using terminal::TerminalEvent;
using terminal::TerminalExit;
using terminal::TerminalOutput;

namespace {

// Takes its arguments by value because it runs after the callback has returned. A negative code is
// reported as none, while 3 stays 3; owner 0 means no generation.
asio::awaitable<void> report_exit(std::shared_ptr<Supervisor> supervisor, TerminalExit exit) {
  std::optional<std::uint32_t> exit_code;
  if (exit.code && *exit.code >= 0) exit_code = static_cast<std::uint32_t>(*exit.code);
  std::optional<std::uint64_t> generation;
  if (exit.owner != 0) generation = exit.owner;
  co_await supervisor->on_terminal_exit(std::move(exit.id), exit_code, exit.open_ms, exit.instance, generation);
}

}  // namespace

std::string term_exit_payload(const std::string& id, std::optional<int> code) {
  Json payload = Json::object();
  payload["code"] = code ? Json(*code) : Json(nullptr);
  payload["id"] = id;
  payload["type"] = "term_exit";
  return dump_compact(payload);
}

TerminalCallback make_terminal_callback(const AppHandle& app, std::shared_ptr<TerminalChannels> channels,
                                        std::weak_ptr<Supervisor> supervisor, std::uint64_t opening) {
  return [events = app.events, executor = app.executor, channels = std::move(channels),
          supervisor = std::move(supervisor), opening](TerminalEvent event) {
    if (auto* output = std::get_if<TerminalOutput>(&event)) {
      // Without a channel of this opening the bytes are dropped here; they stay in the terminal's
      // scrollback.
      if (auto channel = channels->find(output->id, opening)) channel->send(std::move(output->data));
      return;
    }
    auto& exit = std::get<TerminalExit>(event);
    if (events) events->emit("vellicor", term_exit_payload(exit.id, exit.code));
    auto owner = supervisor.lock();
    if (!owner) return;
    // Has to come before the spawn, which moves `exit` and its id away.
    channels->remove_opening(exit.id, opening);
    async::spawn(executor, report_exit(std::move(owner), std::move(exit)));
  };
}

}  // namespace vellicor::shell
