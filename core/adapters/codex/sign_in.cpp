/*
 * Checks, starts and removes a Codex profile's sign-in, each time through an app-server launched
 * for that one operation. The status check and the sign-out shut their server down before they
 * return. The browser sign-in instead hands its server and the incoming messages to a background
 * task, which waits for the end of the sign-in, reads the account again and sends the result as an
 * event. The state always comes from account/read together with a look at the credentials in the
 * profile's directory, never from the completion message itself.
 */
#include "core/adapters/codex/sign_in.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <variant>

#include "core/adapters/codex/account.h"
#include "core/base/json_member.h"
#include "core/programs/browser.h"

namespace vellicor::codex {

using adapters::AdapterError;
using adapters::runtime_executor;
using adapters::SignInStart;
using programs::open_in_browser;
using records::EventSender;
using records::LoginProfile;
using records::ProfileStatus;
using records::SupervisorEvent;

namespace {

// Shared by the status check and the check after a sign-in, so both ask for the account in the
// same way.
Json account_read_params() { return Json{{"refreshToken", true}}; }

std::filesystem::path codex_home_of(const LoginProfile& profile) { return profile.dir / "codex"; }

// Waits for the end of a browser sign-in: "account/login/completed", the end of the app-server's
// output, or the time limit; everything else that arrives is dropped.
asio::awaitable<void> wait_for_sign_in(async::Receiver<IncomingMessage>& incoming, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  // One timer for the whole wait: messages that are dropped do not extend it.
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  for (;;) {
    // Both operations are created anew on each pass, because awaiting them uses them up. With
    // as_tuple a cancelled timer wait delivers its error code as a value and does not throw.
    auto expired = deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto arrived = incoming.ready();
    const auto winner = co_await (std::move(arrived) || std::move(expired));
    // The index follows the order of the operands above: 0 for an arrival, 1 for the time limit.
    if (winner.index() == 1) co_return;
    // ready() just signals that there is something to look at, and this call takes the message.
    // Finding none means either that the channel is closed, so the app-server's output has ended,
    // or that the wait must go on.
    std::optional<IncomingMessage> message = incoming.try_recv();
    if (!message) {
      if (incoming.is_closed()) co_return;
      continue;
    }
    // The channel also carries messages of other kinds, for which get_if gives null. Whether the
    // sign-in succeeded is not read here; the account check afterwards decides that.
    const auto* notification = std::get_if<CodexNotification>(&*message);
    if (notification && notification->method == "account/login/completed") co_return;
  }
}

asio::awaitable<void> sign_in_completion(AppServerPtr server, async::Receiver<IncomingMessage> incoming,
                                         LoginProfile profile, std::optional<EventSender> events,
                                         std::chrono::milliseconds limit) {
  // All parameters are held by value, as this task outlives the call that started it. The wait
  // does not say why it ended, and the account is read in every case: if the app-server is gone,
  // the request fails and its error becomes the reported state.
  co_await wait_for_sign_in(incoming, limit);
  AppServer::Result account = co_await server->request("account/read", account_read_params());
  ProfileStatus state = account ? codex_account_status(*account, codex_credentials_in_profile(codex_home_of(profile)))
                                : ProfileStatus::error(account.error().message());
  send_event(events, SupervisorEvent::Profile{profile.id, std::move(state)});
  // Comes after the event, so the report does not have to wait for the process to end.
  co_await server->shutdown();
}

}  // namespace

asio::awaitable<ProfileStatus> codex_check_status(std::filesystem::path program, LoginProfile profile,
                                                  CodexTimings timings) {
  // The profile is copied here and not moved, because its directory is needed again for the
  // credentials check.
  auto started = co_await AppServer::start(std::move(program), profile, {.request_timeout = timings.request_timeout});
  if (!started) {
    // A wrong home folder means that this profile cannot be used in isolation, which is reported
    // differently from an ordinary failure to start.
    if (started.error().kind() == AppServerError::Kind::isolation)
      co_return ProfileStatus::unsupported(started.error().message());
    co_return ProfileStatus::error("could not start codex app-server: " + started.error().message());
  }
  AppServerPtr server = std::move(*started);
  AppServer::Result account = co_await server->request("account/read", account_read_params());
  // An account alone is not enough: when the app-server reports one but the profile holds no
  // credentials for it, the state is `unsupported`.
  ProfileStatus state = account ? codex_account_status(*account, codex_credentials_in_profile(codex_home_of(profile)))
                                : ProfileStatus::error("account/read failed: " + account.error().message());
  // Reached after a failed read as well, so no app-server stays behind.
  co_await server->shutdown();
  co_return state;
}

asio::awaitable<std::expected<SignInStart, AdapterError>> codex_sign_in(std::filesystem::path program,
                                                                        LoginProfile profile,
                                                                        std::optional<EventSender> events,
                                                                        CodexTimings timings) {
  auto started = co_await AppServer::start(std::move(program), profile, {.request_timeout = timings.request_timeout});
  if (!started) co_return std::unexpected(AdapterError{started.error().message()});
  AppServerPtr server = std::move(*started);
  // Named, not a temporary inside co_await: g++ 12 cannot keep braced literals across the suspension.
  Json params{{"type", "chatgpt"}};
  AppServer::Result login = co_await server->request("account/login/start", std::move(params));
  if (!login) co_return std::unexpected(AdapterError{login.error().message()});  // dropping the server ends it

  // A reply without the address is not an error. Nothing is opened, and the caller gets the same
  // message with an empty page.
  std::optional<std::string> page = member_as_string(*login, "authUrl");
  if (page) open_in_browser(*page);

  // Must happen before the call below. That call moves `server`, and the order in which arguments
  // are evaluated is not fixed.
  auto incoming = server->take_incoming();
  const auto executor = co_await runtime_executor();
  // From here the task owns the app-server, which has to stay alive while the user is in the
  // browser. The caller gets its answer without waiting for that.
  async::spawn(executor, sign_in_completion(std::move(server), std::move(incoming), std::move(profile),
                                            std::move(events), timings.sign_in_wait));
  co_return SignInStart{"Finish the Codex sign-in in your browser.", std::move(page)};
}

asio::awaitable<std::expected<void, AdapterError>> codex_sign_out(std::filesystem::path program, LoginProfile profile,
                                                                  CodexTimings timings) {
  auto started = co_await AppServer::start(std::move(program), profile, {.request_timeout = timings.request_timeout});
  if (!started) co_return std::unexpected(AdapterError{started.error().message()});
  AppServerPtr server = std::move(*started);
  AppServer::Result outcome = co_await server->request("account/logout", Json::object());
  // Shut down first and look at the outcome afterwards, so the process is ended on both paths.
  co_await server->shutdown();
  if (!outcome) co_return std::unexpected(AdapterError{outcome.error().message()});
  co_return std::expected<void, AdapterError>{};
}

}  // namespace vellicor::codex
