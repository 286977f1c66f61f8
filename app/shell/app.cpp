/*
 * Builds the running program and routes the page's messages. Setup goes in order of need: folder,
 * lock, providers, supervisor, and only then the App with its background work and its command
 * table; a failure on the way returns before any App exists. Afterwards a message passes the
 * origin check, parsing and routing, and ends as a refusal, a file dialog or a command. Commands
 * reach the supervisor through the shared state, which shutdown uses too.
 */
#include "app/shell/app.h"

#include "app/shell/brain_watcher.h"
#include "app/shell/bridge/event_bridge.h"
#include "app/shell/bridge/ipc_permissions.h"
#include "app/shell/commands/clipboard_commands.h"
#include "app/shell/commands/profile_commands.h"
#include "app/shell/commands/project_commands.h"
#include "app/shell/commands/session_commands.h"
#include "app/shell/commands/state_commands.h"
#include "app/shell/commands/terminal_commands.h"
#include "app/shell/commands/update_commands.h"
#include "app/shell/setup/shutdown.h"
#include "app/shell/setup/start_timeline.h"
#include "app/shell/wire/ipc_message.h"
#include "core/base/try.h"
#include "core/programs/search.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using programs::find_agent_program;
using records::event_channel;

void add_app_commands(CommandTable& table, UpdateSettings update) {
  add_state_commands(table);
  add_profile_commands(table);
  add_project_commands(table);
  add_session_commands(table);
  add_terminal_commands(table);
  add_clipboard_commands(table);
  add_update_commands(table, std::move(update));
}

std::expected<std::unique_ptr<App>, StartFailure> App::setup(AppOptions options, std::shared_ptr<HostServices> host,
                                                             const async::Executor& executor) {
  auto data_dir = resolve_data_dir(options.env);
  if (!data_dir) return std::unexpected(StartFailure{std::move(data_dir.error()), {}});
  // Before any store is read: a second program on the folder stops here.
  auto lock = VELLICOR_TRY(claim_data_dir(*data_dir, data_dir_from_variable(options.env), options.data_dir_wait));

  const ProgramFinder find = options.find_program
                                 ? options.find_program
                                 : ProgramFinder([](std::string_view name) { return find_agent_program(name); });
  // One override moves both uses below: the providers' companions and the vellicor-brain-mcp path.
  const SiblingPath sibling = options.sibling ? options.sibling : SiblingPath(sibling_executable);
  Providers providers = make_providers(find, fakes_enabled(options.env), sibling);

  // The supervisor takes the sending end as it opens; the receiving end waits here until the event
  // bridge is started with the host.
  auto [sender, receiver] = event_channel();
  auto opened = open_supervisor(*data_dir, std::move(providers.adapters), std::move(sender),
                                sibling("vellicor-brain-mcp"), executor);
  // `lock` is still a local here, so a failed start gives the folder up on return.
  if (!opened) return std::unexpected(supervisor_failure(std::move(opened.error()), *data_dir));
  auto supervisor = std::move(*opened);

  // The constructor is private, which rules out make_unique.
  std::unique_ptr<App> app(new App());
  app->data_dir_lock_ = std::move(lock);
  app->executor_ = executor;
  app->host_ = host;
  async::spawn(executor, forward_events(std::move(receiver), host));
  // Must come before `supervisor` is moved into the state below. The App's members keep the host
  // and the supervisor for as long as the watcher refers to them.
  app->watcher_ = std::make_unique<BrainWatcher>(*host, supervisor->data_dir(), supervisor->brain());
  if (has_autostart_switch(options.args)) async::spawn(executor, autostart_sessions(supervisor));

  app->state_ = std::make_shared<AppState>();
  app->state_->supervisor = std::move(supervisor);
  app->state_->warnings = std::move(providers.warnings);
  app->state_->started = options.started;

  CommandTable table;
  add_app_commands(table, options.update_settings ? std::move(*options.update_settings) : compiled_update_settings());
  // The last chance to add commands: the table moves into the dispatcher next.
  if (options.add_commands) options.add_commands(table);
  app->dispatcher_ = std::make_unique<Dispatcher>(
      std::move(table), CommandContext{app->state_, AppHandle{host, host, executor, host}}, executor);
  return app;
}

// Defined here because the header only declares BrainWatcher, and deleting it needs the whole
// type. Members go in reverse order: the watcher first, while state and host still exist, and the
// folder's lock last.
App::~App() = default;

void App::shutdown() {
  if (!state_ || !state_->supervisor) return;
  // The stop runs on the executor while this thread waits, so the App is not destroyed under it
  // once this has returned.
  async::spawn(executor_, shutdown_app(state_->supervisor)).join_blocking();
}

bool App::dispatch(Call& call) { return dispatcher_->dispatch(call); }

void App::on_page_message(std::string_view origin, std::string_view text, std::unique_ptr<Responder> responder) {
  // Comes before parsing, so text from another address is neither read nor marked in the timeline.
  if (!is_app_address(origin)) {
    return responder->answer(Answer::failure("calls are accepted only from the app's own page"));
  }
  auto message = parse_ipc_message(text);
  if (!message) return responder->answer(Answer::failure(message.error()));
  // Marked before routing, so refused and unknown names show up as well; the payload is left out.
  timeline::mark("call", message->name);
  // Routing comes before the command table, so a refused name is turned away even if a command has
  // it. The responder is either answered here or moved on, which leaves each call one place that
  // answers it.
  switch (route_call(message->name)) {
    case IpcRoute::refused: return responder->answer(Answer::failure(call_refused(message->name)));
    case IpcRoute::dialog_open:
      return host_->open_dialog(read_dialog_open_options(message->payload), std::move(responder));
    case IpcRoute::command: break;
  }
  Call call{std::move(message->name), std::move(message->payload), message->page_load, std::move(responder)};
  // `dispatch` takes the call by reference, so after a false the responder is still here to answer
  // with. The name is read from `call` because the message's own was moved out above.
  if (!dispatch(call)) call.responder->answer(Answer::failure(command_not_found(call.name)));
}

}  // namespace vellicor::shell
