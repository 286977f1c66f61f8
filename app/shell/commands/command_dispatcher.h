#pragma once
// The command layer: every call from the page is matched by its exact name against the command
// table. A synchronous command runs at once on the calling (main) thread; an asynchronous one is
// moved into a task on the runtime, reads its arguments there and answers from there. A deferred one
// starts at once on the calling thread, in call order, and answers later from whichever thread
// finishes it.

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/commands/app_state.h"
#include "app/shell/commands/command_args.h"
#include "app/shell/wire/ipc_types.h"
#include "core/async/runtime.h"

namespace vellicor::shell {

// What every command body receives besides its arguments.
struct CommandContext {
  std::shared_ptr<AppState> state;
  AppHandle app;
};

using SyncBody = std::function<Answer(const CommandContext&, const Args&)>;
using AsyncBody = std::function<asio::awaitable<Answer>(const CommandContext&, const Args&)>;
// Must answer through the responder exactly once, now or later, from any thread.
using DeferredBody = std::function<void(const CommandContext&, const Args&, std::shared_ptr<Responder>)>;

class CommandTable {
 public:
  void add_sync(std::string name, SyncBody body);
  void add_async(std::string name, AsyncBody body);
  void add_deferred(std::string name, DeferredBody body);

  struct Entry {
    SyncBody sync;          // set for a synchronous command
    AsyncBody async;        // set for an asynchronous command
    DeferredBody deferred;  // set for a deferred command
  };
  // Exact, case-sensitive match; nullptr for an unknown name.
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

class Dispatcher {
 public:
  Dispatcher(CommandTable table, CommandContext context, async::Executor executor);

  // False when the name matches no command: the call is left untouched and the caller answers it
  // with `command_not_found`. True once the call has been answered (synchronous) or handed to
  // its task (asynchronous).
  bool dispatch(Call& call);

 private:
  CommandTable table_;
  CommandContext context_;
  async::Executor executor_;
};

// "Command <name> not found".
std::string command_not_found(std::string_view name);

}  // namespace vellicor::shell
