/*
 * Runs the page's slower commands as coroutines over the supervisor and the provider adapters.
 * Each handler reads its arguments, takes its own hold on the supervisor, awaits the work and
 * turns the result into an Answer: a failure carries the error's message, a success a JSON value
 * or null. The context and the arguments are references, so the caller must keep both alive until
 * the coroutine has finished. add_async_commands enters the handlers in the command table under
 * their names.
 */
#include "app/shell/async_commands.h"

#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using adapters::AdapterError;
using adapters::AdapterPtr;
using adapters::SignInStart;
using records::LoginProfile;
using records::ProfileStatus;
using records::SessionRecord;
using supervisor::CoreResult;
using supervisor::Supervisor;

namespace {

// The profile with the id and its provider's adapter, or the lookup's error text.
std::expected<std::pair<LoginProfile, AdapterPtr>, std::string> profile_and_adapter(const Supervisor& supervisor,
                                                                                    std::string_view id) {
  // The profile comes first because it names the provider whose adapter is looked up. An error
  // from either lookup is passed on as its message alone.
  auto profile = supervisor.profile(id);
  if (!profile) return std::unexpected(profile.error().message());
  auto adapter = supervisor.adapter(profile->provider);
  if (!adapter) return std::unexpected(adapter.error().message());
  return std::pair{std::move(*profile), std::move(*adapter)};
}

asio::awaitable<Answer> check_profile(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  // A copy of the shared pointer lives in the coroutine, so the supervisor stays alive across the
  // co_await even if the state lets go of it meanwhile. The other handlers do the same.
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  CoreResult<ProfileStatus> status = co_await supervisor->check_profile(id);
  if (!status) co_return Answer::failure(status.error().message());
  co_return Answer::value(to_json(*status));
}

asio::awaitable<Answer> sign_in(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  auto found = profile_and_adapter(*supervisor, id);
  if (!found) co_return Answer::failure(found.error());
  // These names refer into `found`, which stays in the coroutine's frame, so profile and adapter
  // are still valid while the sign-in is awaited.
  const auto& [profile, adapter] = *found;
  std::expected<SignInStart, AdapterError> start = co_await adapter->sign_in(profile, supervisor->events());
  if (!start) co_return Answer::failure(start.error().message());
  // The "url" key is present in every successful answer, as null when the sign-in has no address
  // to open.
  co_return Answer::value(Json{{"message", start->message}, {"url", start->url ? Json(*start->url) : Json(nullptr)}});
}

asio::awaitable<Answer> sign_out(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  auto found = profile_and_adapter(*supervisor, id);
  if (!found) co_return Answer::failure(found.error());
  const auto& [profile, adapter] = *found;
  std::expected<void, AdapterError> signed_out = co_await adapter->sign_out(profile);
  if (!signed_out) co_return Answer::failure(signed_out.error().message());
  // The answer is the status read after the sign-out, not an assumed one. If this check fails the
  // command fails too, although the sign-out itself has already happened.
  CoreResult<ProfileStatus> status = co_await supervisor->check_profile(id);
  if (!status) co_return Answer::failure(status.error().message());
  co_return Answer::value(to_json(*status));
}

asio::awaitable<Answer> launch(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  CoreResult<SessionRecord> record = co_await supervisor->start_session(id);
  if (!record) co_return Answer::failure(record.error().message());
  co_return Answer::value(to_json(*record));
}

asio::awaitable<Answer> stop(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  CoreResult<void> stopped = co_await supervisor->stop_session(id);
  if (!stopped) co_return Answer::failure(stopped.error().message());
  co_return Answer::null();
}

asio::awaitable<Answer> restart(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  // A session that is not running is simply started.
  CoreResult<void> stopped = co_await supervisor->stop_session(id);
  (void)stopped;
  // Whatever the stop returned, only the result of this start decides the answer.
  CoreResult<SessionRecord> record = co_await supervisor->start_session(id);
  if (!record) co_return Answer::failure(record.error().message());
  co_return Answer::value(to_json(*record));
}

asio::awaitable<Answer> delete_session(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  auto remove_worktree = VELLICOR_CO_ARG(args.boolean("removeWorktree"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  // There are three outcomes: an error, success with a note for the user, and success with nothing
  // to say, which is answered as null.
  CoreResult<std::optional<std::string>> note = co_await supervisor->delete_session(id, remove_worktree);
  if (!note) co_return Answer::failure(note.error().message());
  // The terminal channel goes only after the delete has succeeded; when it fails, the handler has
  // returned above and the channel stays.
  context.state->terminal_channels->remove({id});
  // The first star reads the result and gives the optional; the second gives the text inside it.
  co_return Answer::value(*note ? Json(**note) : Json(nullptr));
}

asio::awaitable<Answer> delete_project(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  auto remove_worktrees = VELLICOR_CO_ARG(args.boolean("removeWorktrees"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  std::vector<std::string> session_ids;
  // The project's session ids are gathered before the delete, because afterwards the supervisor
  // can no longer be relied on to list them, and their terminal channels are removed by id below.
  for (const auto& session : supervisor->sessions()) {
    if (session.spec.project_id == id) session_ids.push_back(session.spec.id);
  }
  CoreResult<std::vector<std::string>> notes = co_await supervisor->delete_project(id, remove_worktrees);
  if (!notes) co_return Answer::failure(notes.error().message());
  context.state->terminal_channels->remove(session_ids);
  co_return Answer::value(Json(*notes));
}

}  // namespace

// The names are the strings a command is called by, so changing one here also means changing its
// callers.
void add_async_commands(CommandTable& table) {
  table.add_async("check_profile", check_profile);
  table.add_async("sign_in", sign_in);
  table.add_async("sign_out", sign_out);
  table.add_async("launch", launch);
  table.add_async("stop", stop);
  table.add_async("restart", restart);
  table.add_async("delete_session", delete_session);
  table.add_async("delete_project", delete_project);
}

}  // namespace vellicor::shell
