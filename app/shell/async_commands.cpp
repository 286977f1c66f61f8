#include "app/shell/async_commands.h"

#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

namespace {

// The profile with the id and its provider's adapter, or the lookup's error text.
std::expected<std::pair<LoginProfile, AdapterPtr>, std::string> profile_and_adapter(const Supervisor& supervisor,
                                                                                     std::string_view id) {
  auto profile = supervisor.profile(id);
  if (!profile) return std::unexpected(profile.error().text());
  auto adapter = supervisor.adapter(profile->provider);
  if (!adapter) return std::unexpected(adapter.error().text());
  return std::pair{std::move(*profile), std::move(*adapter)};
}

asio::awaitable<Answer> check_profile(const CommandContext& c, const Args& a) {
  auto id = a.string("id");
  if (!id) co_return Answer::failure(id.error());
  const std::shared_ptr<Supervisor> supervisor = c.state->supervisor;
  CoreResult<ProfileStatus> status = co_await supervisor->check_profile(*id);
  if (!status) co_return Answer::failure(status.error().text());
  co_return Answer::value(to_json(*status));
}

asio::awaitable<Answer> sign_in(const CommandContext& c, const Args& a) {
  auto id = a.string("id");
  if (!id) co_return Answer::failure(id.error());
  const std::shared_ptr<Supervisor> supervisor = c.state->supervisor;
  auto found = profile_and_adapter(*supervisor, *id);
  if (!found) co_return Answer::failure(found.error());
  const auto& [profile, adapter] = *found;
  std::expected<SignInStart, AdapterError> start = co_await adapter->sign_in(profile, supervisor->events());
  if (!start) co_return Answer::failure(start.error().text);
  co_return Answer::value(Json{{"message", start->message}, {"url", start->url ? Json(*start->url) : Json(nullptr)}});
}

asio::awaitable<Answer> sign_out(const CommandContext& c, const Args& a) {
  auto id = a.string("id");
  if (!id) co_return Answer::failure(id.error());
  const std::shared_ptr<Supervisor> supervisor = c.state->supervisor;
  auto found = profile_and_adapter(*supervisor, *id);
  if (!found) co_return Answer::failure(found.error());
  const auto& [profile, adapter] = *found;
  std::expected<void, AdapterError> signed_out = co_await adapter->sign_out(profile);
  if (!signed_out) co_return Answer::failure(signed_out.error().text);
  CoreResult<ProfileStatus> status = co_await supervisor->check_profile(*id);
  if (!status) co_return Answer::failure(status.error().text());
  co_return Answer::value(to_json(*status));
}

}  // namespace

void add_async_commands(CommandTable& table) {
  table.add_async("check_profile", check_profile);
  table.add_async("sign_in", sign_in);
  table.add_async("sign_out", sign_out);
}

}  // namespace vellicor::shell
