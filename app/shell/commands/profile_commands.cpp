/*
 * Carries out the sign-in profile commands by reading their arguments and passing the work to the
 * supervisor or to a provider's adapter. Signing in and out first resolve the profile and its
 * adapter, then await the adapter. Argument, lookup and adapter errors all end as failure answers.
 */
#include "app/shell/commands/profile_commands.h"

#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using adapters::AdapterError;
using adapters::AdapterPtr;
using adapters::SignInStart;
using records::LoginProfile;
using supervisor::Supervisor;

namespace {

Answer add_profile(const CommandContext& context, const Args& args) {
  auto provider = VELLICOR_ARG(args.string("provider"));
  auto label = VELLICOR_ARG(args.string("label"));
  return answer_of(context.state->supervisor->add_profile(provider, label));
}

// The profile with the id and its provider's adapter, or the lookup's error text.
std::expected<std::pair<LoginProfile, AdapterPtr>, std::string> profile_and_adapter(const Supervisor& supervisor,
                                                                                    std::string_view id) {
  // The adapter is looked up by the provider stored in the profile, so the profile has to be found
  // first.
  auto profile = supervisor.profile(id);
  if (!profile) return std::unexpected(profile.error().message());
  auto adapter = supervisor.adapter(profile->provider);
  if (!adapter) return std::unexpected(adapter.error().message());
  return std::pair{std::move(*profile), std::move(*adapter)};
}

asio::awaitable<Answer> check_profile(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  // A shared_ptr copy in the coroutine frame keeps the supervisor alive while the check is
  // awaited.
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  co_return answer_of(co_await supervisor->check_profile(id));
}

asio::awaitable<Answer> sign_in(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  auto found = profile_and_adapter(*supervisor, id);
  if (!found) co_return Answer::failure(found.error());
  // These names refer into `found`, which stays in the coroutine frame across the await below.
  const auto& [profile, adapter] = *found;
  std::expected<SignInStart, AdapterError> start = co_await adapter->sign_in(profile, supervisor->events());
  if (!start) co_return Answer::failure(start.error().message());
  // The `url` key is present in either case, with null when the adapter gives none.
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
  // Reached only after a successful sign-out, so the answer reflects a fresh check of the profile.
  co_return answer_of(co_await supervisor->check_profile(id));
}

}  // namespace

// The names given here are what the page must send, matched exactly.
void add_profile_commands(CommandTable& table) {
  table.add_sync("add_profile", add_profile);
  table.add_async("check_profile", check_profile);
  table.add_async("sign_in", sign_in);
  table.add_async("sign_out", sign_out);
}

}  // namespace vellicor::shell
