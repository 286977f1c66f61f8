/*
 * Checks which thread answers a call, when, and with what, for synchronous and asynchronous
 * commands. Each test fills its own table, hands it to a Dispatcher and sends calls whose
 * responder records into an AnswerBox. Synchronous answers can be inspected as soon as dispatch
 * returns; asynchronous ones have to be waited for, since they come from a runtime worker. Name
 * matching and double registration are covered too.
 */
#include "app/shell/commands/command_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/shell/commands/state_commands.h"
#include "app/shell/testing/recorders.h"
#include "core/async/oneshot.h"

namespace vellicor::shell {
namespace {

using testing::AnswerBox;
using testing::make_call;

CommandContext context() { return CommandContext{std::make_shared<AppState>(), AppHandle{}}; }

TEST(Dispatcher, NamesMatchExactly) {
  async::Runtime rt(2);
  CommandTable table;
  add_state_commands(table);
  Dispatcher dispatcher(std::move(table), context(), rt.executor());
  // Differences in case, surrounding spaces, a shortened word and the empty name must all fail to
  // match.
  for (std::string_view name : {"Snapshot", "snapshot ", " snapshot", "snap", "nope", ""}) {
    auto box = std::make_shared<AnswerBox>();
    Call call = make_call(std::string(name), Json::object(), box);
    EXPECT_FALSE(dispatcher.dispatch(call)) << name;
    EXPECT_EQ(box->count, 0) << "an unknown name is answered by the caller";
    EXPECT_NE(call.responder, nullptr) << "the call is left to the caller";
  }
  EXPECT_EQ(command_not_found("nope"), "Command nope not found");
}

TEST(Dispatcher, SyncCommandIsAnsweredOnTheCallingThreadBeforeDispatchReturns) {
  async::Runtime rt(2);
  CommandTable table;
  table.add_sync("echo", [](const CommandContext&, const Args& args) {
    auto text = VELLICOR_ARG(args.string("text"));
    return Answer::value(Json{{"text", text}, {"b", 1}});
  });
  Dispatcher dispatcher(std::move(table), context(), rt.executor());
  auto box = std::make_shared<AnswerBox>();
  Call call = make_call("echo", Json{{"text", "hi"}}, box);
  ASSERT_TRUE(dispatcher.dispatch(call));
  ASSERT_EQ(box->count, 1);
  EXPECT_EQ(box->thread, std::this_thread::get_id());
  EXPECT_EQ(box->answer->kind, Answer::Kind::json);
  // The body adds `text` before `b`, but the JSON object writes its keys sorted, so `b` comes
  // first.
  EXPECT_EQ(box->answer->body, R"({"b":1,"text":"hi"})");
}

// Only `projectId` is supplied, so both `title` and `detail` are missing. The error names `title`
// because it is read first, and the counter shows that the code after the failed read did not run.
TEST(Dispatcher, FirstUnreadableParameterInReadingOrderStopsTheCommand) {
  async::Runtime rt(2);
  CommandTable table;
  std::atomic<int> ran = 0;
  table.add_sync("add_task", [&](const CommandContext&, const Args& args) {
    VELLICOR_ARG(args.string("projectId"));
    VELLICOR_ARG(args.string("title"));
    VELLICOR_ARG(args.string("detail"));
    ++ran;
    return Answer::null();
  });
  Dispatcher dispatcher(std::move(table), context(), rt.executor());
  auto box = std::make_shared<AnswerBox>();
  Call call = make_call("add_task", Json{{"projectId", "p"}}, box);
  ASSERT_TRUE(dispatcher.dispatch(call)) << "an argument error is an answer, not an unknown command";
  EXPECT_EQ(box->answer->kind, Answer::Kind::error);
  EXPECT_EQ(box->answer->body,
            "invalid args `title` for command `add_task`: command add_task missing required key title");
  EXPECT_EQ(ran, 0);
}

// The body waits on a one-shot channel that the test controls. Without that gate the worker could
// answer before the check for zero answers, and the test would depend on timing.
TEST(Dispatcher, AsyncCommandIsAnsweredFromAWorkerAfterDispatchReturned) {
  async::Runtime rt(2);
  CommandTable table;
  auto [go_tx, go_rx] = async::oneshot<int>();
  // std::function needs a copyable callable; capturing a shared_ptr gives that, and the copies
  // share one receiver.
  auto shared_rx = std::make_shared<async::OneshotReceiver<int>>(std::move(go_rx));
  table.add_async("stop", [shared_rx](const CommandContext&, const Args& args) -> asio::awaitable<Answer> {
    auto id = VELLICOR_CO_ARG(args.string("id"));
    const auto go = co_await shared_rx->recv();
    co_return Answer::value(Json{{"id", id}, {"go", go.value_or(-1)}});
  });
  Dispatcher dispatcher(std::move(table), context(), rt.executor());

  auto box = std::make_shared<AnswerBox>();
  Call call = make_call("stop", Json{{"id", "s1"}}, box);
  ASSERT_TRUE(dispatcher.dispatch(call));
  EXPECT_EQ(box->answers(), 0) << "the task has not answered yet";
  // Releases the body, which puts the 7 into the answer as `go`.
  go_tx.send(7);
  const auto answer = box->wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, R"({"go":7,"id":"s1"})");
  // Safe to compare after wait() has returned, because the answer has been recorded by then.
  EXPECT_NE(box->thread, std::this_thread::get_id());
}

// Arguments are read inside the coroutine, so dispatch still returns true for a call whose `id` is
// missing. The refusal arrives later and from another thread, unlike that of a synchronous
// command.
TEST(Dispatcher, AsyncArgumentErrorIsAnsweredByTheTask) {
  async::Runtime rt(2);
  CommandTable table;
  table.add_async("stop", [](const CommandContext&, const Args& args) -> asio::awaitable<Answer> {
    VELLICOR_CO_ARG(args.string("id"));
    co_return Answer::null();
  });
  Dispatcher dispatcher(std::move(table), context(), rt.executor());
  auto box = std::make_shared<AnswerBox>();
  Call call = make_call("stop", Json::object(), box);
  ASSERT_TRUE(dispatcher.dispatch(call));
  const auto answer = box->wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, "invalid args `id` for command `stop`: command stop missing required key id");
  EXPECT_NE(box->thread, std::this_thread::get_id());
}

// The second registration has to throw; otherwise one of the two bodies would be lost without
// notice.
TEST(Dispatcher, RegisteringANameTwiceIsAProgrammingError) {
  CommandTable table;
  table.add_sync("a", [](const CommandContext&, const Args&) { return Answer::null(); });
  EXPECT_THROW(table.add_sync("a", [](const CommandContext&, const Args&) { return Answer::null(); }),
               std::logic_error);
}

}  // namespace
}  // namespace vellicor::shell
