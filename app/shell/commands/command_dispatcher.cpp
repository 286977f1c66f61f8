/*
 * Finds the body registered for a call's name and runs it in the manner it was registered for.
 * Registration sets one of three functions in an entry, and dispatch chooses the path by which one
 * is set. Synchronous and asynchronous bodies return an Answer that is passed to the call's
 * responder here, while a deferred body receives the responder itself. A standard exception from a
 * body becomes a failure answer on each path.
 */
#include "app/shell/commands/command_dispatcher.h"

#include <stdexcept>
#include "app/shell/wire/text_template.h"

namespace vellicor::shell {

namespace {

void add_entry(std::map<std::string, CommandTable::Entry, std::less<>>& entries, std::string name,
               CommandTable::Entry entry) {
  // emplace leaves an existing entry as it was and reports false, so a repeated name throws
  // instead of replacing a command.
  if (!entries.emplace(std::move(name), std::move(entry)).second) throw std::logic_error("command registered twice");
}

}  // namespace

void CommandTable::add_sync(std::string name, SyncBody body) {
  Entry entry;
  entry.sync = std::move(body);
  add_entry(entries_, std::move(name), std::move(entry));
}

void CommandTable::add_async(std::string name, AsyncBody body) {
  Entry entry;
  entry.async = std::move(body);
  add_entry(entries_, std::move(name), std::move(entry));
}

void CommandTable::add_deferred(std::string name, DeferredBody body) {
  Entry entry;
  entry.deferred = std::move(body);
  add_entry(entries_, std::move(name), std::move(entry));
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  // The map's transparent std::less<> compares the view directly, without building a std::string.
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

Dispatcher::Dispatcher(CommandTable table, CommandContext context, async::Executor executor)
    : table_(std::move(table)), context_(std::move(context)), executor_(std::move(executor)) {}

namespace {

// Parameters are taken by value because the task outlives dispatch. The coroutine frame then holds
// the body with its captures, the context and the call until the answer is given.
asio::awaitable<void> run_async_command(AsyncBody body, CommandContext context, Call call) {
  Answer answer;
  try {
    const Args args(call.name, call.payload, call.page_load, context.app.channels);
    answer = co_await body(context, args);
  } catch (const std::exception& e) {
    answer = Answer::failure(e.what());
  }
  call.responder->answer(std::move(answer));
}

}  // namespace

bool Dispatcher::dispatch(Call& call) {
  const CommandTable::Entry* entry = table_.find(call.name);
  // Nothing has been moved out of the call yet, so the caller can still answer through its
  // responder.
  if (entry == nullptr) return false;
  if (entry->sync) {
    Answer answer;
    try {
      const Args args(call.name, call.payload, call.page_load, context_.app.channels);
      answer = entry->sync(context_, args);
    } catch (const std::exception& e) {
      // A body never lets an exception out on purpose; keep the window's loop alive regardless.
      answer = Answer::failure(e.what());
    }
    call.responder->answer(std::move(answer));
    return true;
  }
  if (entry->deferred) {
    // Held here as well as passed to the body, so the handler below can still answer after a
    // throw.
    std::shared_ptr<Responder> responder = std::move(call.responder);
    try {
      const Args args(call.name, call.payload, call.page_load, context_.app.channels);
      entry->deferred(context_, args, responder);
    } catch (const std::exception& e) {
      responder->answer(Answer::failure(e.what()));
    }
    return true;
  }
  // The task owns the whole call from here on; its handle is not kept.
  async::spawn(executor_, run_async_command(entry->async, context_, std::move(call)));
  return true;
}

std::string command_not_found(std::string_view name) { return fill("Command {} not found", {name}); }

}  // namespace vellicor::shell
