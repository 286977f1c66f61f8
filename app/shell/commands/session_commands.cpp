/*
 * Connects the session commands to the supervisor and its approvals. Creating a session, sending
 * input and resolving an approval answer at once; launch, stop, restart and delete are coroutines
 * that wait for the supervisor. Each task takes its own shared_ptr to the supervisor before it
 * first suspends, so the object outlives the wait. Errors from the supervisor go back as the
 * command's failure.
 */
#include "app/shell/commands/session_commands.h"

#include "app/shell/commands/command_decoding.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using supervisor::CoreResult;
using supervisor::Supervisor;

namespace {

Answer create_session(const CommandContext& context, const Args& args) {
  auto value = VELLICOR_ARG(args.any("spec"));
  auto spec = decode_session_spec(value);
  // args.error puts the argument and command names in front of the decoder's message, as in
  // "invalid args `spec` for command `create_session`: missing field `name`".
  if (!spec) return Answer::failure(args.error("spec", spec.error()));
  return answer_of(context.state->supervisor->create_session(std::move(*spec)));
}

Answer send_input(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  auto text = VELLICOR_ARG(args.string("text"));
  return answer_of(context.state->supervisor->send_input(id, text));
}

Answer resolve(const CommandContext& context, const Args& args) {
  auto approval_id = VELLICOR_ARG(args.string("approvalId"));
  auto decision_value = VELLICOR_ARG(args.any("decision"));
  // Decoded before the registry is asked, so an unknown decision leaves the approval pending. Its
  // message goes back bare, without the argument prefix that a bad spec gets.
  auto decision = decode_decision(decision_value);
  if (!decision) return Answer::failure(decision.error());
  return answer_of(context.state->supervisor->approvals()->resolve(approval_id, std::move(*decision)));
}

asio::awaitable<Answer> launch(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  co_return answer_of(co_await supervisor->start_session(id));
}

asio::awaitable<Answer> stop(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  co_return answer_of(co_await supervisor->stop_session(id));
}

asio::awaitable<Answer> restart(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  // A session that is not running is simply started.
  CoreResult<void> stopped = co_await supervisor->stop_session(id);
  (void)stopped;
  // Only the start decides the answer: for an unknown id the failed stop is passed over and the
  // start reports "session not found".
  co_return answer_of(co_await supervisor->start_session(id));
}

asio::awaitable<Answer> delete_session(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  auto remove_worktree = VELLICOR_CO_ARG(args.boolean("removeWorktree"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  CoreResult<std::optional<std::string>> note = co_await supervisor->delete_session(id, remove_worktree);
  // On failure the session's channel is kept; it is dropped only once the deletion has succeeded.
  if (!note) co_return Answer::failure(note.error().message());
  context.state->terminal_channels->remove({id});
  // The outer result says whether the deletion worked, the inner optional whether there is a note:
  // a note becomes a JSON string, none becomes null.
  co_return Answer::value(*note ? Json(**note) : Json(nullptr));
}

}  // namespace

void add_session_commands(CommandTable& table) {
  table.add_sync("create_session", create_session);
  table.add_sync("send_input", send_input);
  table.add_sync("resolve", resolve);
  table.add_async("launch", launch);
  table.add_async("stop", stop);
  table.add_async("restart", restart);
  table.add_async("delete_session", delete_session);
}

}  // namespace vellicor::shell
