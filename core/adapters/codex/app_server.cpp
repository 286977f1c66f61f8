/*
 * Runs a Codex app-server as a child process and matches its answers to the requests that wait for
 * them. A request registers a one-shot sender under its id in the shared Pending table, writes its
 * line, then waits for the reply or its timer. The detached reader task takes output lines in
 * order, completes the matching sender, and passes notifications, requests and stderr lines to the
 * incoming channel. Pending is held by shared pointer because the reader does not own the server,
 * and its mutex guards both the table and the ended flag.
 */
#include "core/adapters/codex/app_server.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <limits>
#include <utility>

#include "core/adapters/adapter.h"
#include "core/base/json_member.h"
#include "core/base/try.h"
#include "core/profiles/paths.h"
#include "core/profiles/profile_dirs.h"
#include "core/profiles/profile_env.h"

namespace vellicor::codex {

using adapters::runtime_executor;
using proc::AgentProcess;
using proc::ProcessLine;
using profiles::prepare_profile_dir;
using profiles::profile_env;
using profiles::ProfileEnv;
using profiles::same_path;
using records::LoginProfile;

namespace {

// Escapes only quotes and backslashes, so a"b becomes "a\"b" with the outer quotes included; line
// breaks and other control characters pass through unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The request id of a response when it is an integer we could have sent.
std::optional<std::int64_t> response_id(const Json& id) {
  // Unsigned comes first because is_number_integer is also true for unsigned values. Anything
  // above the int64 maximum is refused before the cast, which would otherwise turn it into a
  // negative id.
  if (id.is_number_unsigned()) {
    const auto v = id.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (id.is_number_integer()) return id.get<std::int64_t>();
  return std::nullopt;
}

// "{method}: {message}" from an "error" member: its "message" when that is a string, else "error".
std::string failure_text(const std::string& method, const Json& error) {
  if (const std::string* message = string_member(error, "message")) return method + ": " + *message;
  return method + ": error";
}

}  // namespace

std::string AppServerError::debug_text() const {
  return std::string(kind_ == Kind::isolation ? "Isolation(" : "General(") + debug_quoted(message_) + ")";
}

// pid_ and input_ are declared before process_ in the class, so they are initialised from process
// before it is moved from. Reordering those members would make them read a moved-from object.
AppServer::AppServer(AgentProcess process, async::Receiver<IncomingMessage> incoming, std::shared_ptr<Pending> pending,
                     AppServerOptions options)
    : pid_(process.pid),
      input_(process.stdin),
      pending_(std::move(pending)),
      process_(std::move(process)),
      incoming_(std::move(incoming)),
      options_(options) {}

AppServer::~AppServer() = default;

std::expected<std::shared_ptr<AppServer>, AppServerError> AppServer::spawn_process(const async::Executor& executor,
                                                                                   os::SpawnRequest command,
                                                                                   const ProfileEnv& env,
                                                                                   AppServerOptions options) {
  auto process = AgentProcess::spawn(executor, std::move(command), env);
  if (!process) return std::unexpected(AppServerError::general(process.error().message()));
  // The lines go to the reader task and the rest of the process to the server, so they must be
  // taken out before *process is moved below.
  auto lines = std::move(process->lines);
  auto pending = std::make_shared<Pending>();
  auto [incoming_tx, incoming_rx] = async::bounded_channel<IncomingMessage>(kIncomingCapacity);
  // The reader gets its own reference to pending and none to the server; a server reference held
  // here would keep the process alive after the last user let go.
  async::spawn(executor, reader_task(std::move(lines), std::move(incoming_tx), pending));
  return std::shared_ptr<AppServer>(
      new AppServer(std::move(*process), std::move(incoming_rx), std::move(pending), options));
}

asio::awaitable<std::expected<std::shared_ptr<AppServer>, AppServerError>> AppServer::start(
    std::filesystem::path program, LoginProfile profile, AppServerOptions options) {
  // The folders must be in place before the process starts with an environment that points into
  // them.
  if (auto prepared = prepare_profile_dir(profile); !prepared) {
    co_return std::unexpected(AppServerError::general(prepared.error().message()));
  }
  os::SpawnRequest command;
  command.program = program.string();
  command.args = {"app-server"};
  const auto executor = co_await runtime_executor();
  auto spawned = VELLICOR_CO_TRY(spawn_process(executor, std::move(command), profile_env(profile, program), options));
  std::shared_ptr<AppServer> server = std::move(spawned);

  Json params = {{"clientInfo", {{"name", "vellicor"}, {"title", "Vellicor"}, {"version", "0.1.0"}}}};
  // This is the first request on a new server, so it carries id 1. It uses the default time limit
  // from options, which therefore also bounds the handshake.
  Result init = co_await server->request("initialize", std::move(params));
  if (!init) co_return std::unexpected(init.error());  // dropping the server ends the process
  server->notify("initialized", Json::object());

  // A missing or non-string codexHome becomes an empty path and is reported as an isolation error,
  // not as a general one.
  const std::string home = member_as_string(*init, "codexHome").value_or("");
  const auto expected_home = profile.dir / "codex";
  if (!same_path(home, expected_home)) {
    co_return std::unexpected(
        AppServerError::isolation("Codex reported CODEX_HOME " + home + ", not this profile's directory."));
  }
  co_return server;
}

asio::awaitable<void> AppServer::reader_task(async::Receiver<ProcessLine> lines,
                                             async::BoundedSender<IncomingMessage> incoming,
                                             std::shared_ptr<Pending> pending) {
  for (;;) {
    // Each message is fully sent to incoming before the next line is read, so messages keep the
    // order in which their lines were received.
    std::optional<ProcessLine> line = co_await lines.recv();
    if (!line) break;
    if (line->stream == ProcessLine::Stream::Stderr) {
      IncomingMessage message = CodexStderr{std::move(line->text)};
      co_await incoming.send(std::move(message));
      continue;
    }
    CodexLine classified = classify_line(line->text);
    if (auto* n = std::get_if<CodexNotification>(&classified)) {
      IncomingMessage message = std::move(*n);
      co_await incoming.send(std::move(message));
    } else if (auto* r = std::get_if<CodexRequest>(&classified)) {
      IncomingMessage message = std::move(*r);
      co_await incoming.send(std::move(message));
    } else if (auto* response = std::get_if<CodexResponse>(&classified)) {
      const auto id = response_id(response->id);
      // A response whose id is not a usable integer is dropped, and so is one that has no waiter
      // below, such as an answer that comes after its request timed out.
      if (!id) continue;
      // No co_await may be added while this lock is held: it is a thread mutex, and the coroutine
      // could resume on another thread.
      std::lock_guard lock(pending->m);
      auto it = pending->waiting.find(*id);
      if (it == pending->waiting.end()) continue;
      Reply reply =
          response->failed ? Reply(std::unexpected(std::move(response->value))) : Reply(std::move(response->value));
      it->second.send(std::move(reply));
      pending->waiting.erase(it);
    }
  }
  // The output has ended: every waiting request fails now, and so does every later one.
  std::map<std::int64_t, async::OneshotSender<Reply>> dropped;
  {
    // Setting ended and emptying the table under one lock leaves no gap: a request either is in
    // the table and gets dropped here, or sees ended and fails at once. The senders are destroyed
    // after the lock is released, which wakes their requests without a reply.
    std::lock_guard lock(pending->m);
    pending->ended = true;
    dropped.swap(pending->waiting);
  }
}

// Erasing an id that the reader has already removed does nothing, so this may race with a reply.
void AppServer::forget(std::int64_t id) {
  std::lock_guard lock(pending_->m);
  pending_->waiting.erase(id);
}

asio::awaitable<AppServer::Result> AppServer::request(std::string method, Json params) {
  Result result = co_await request(std::move(method), std::move(params), options_.request_timeout);
  co_return result;
}

asio::awaitable<AppServer::Result> AppServer::request(std::string method, Json params,
                                                      std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  const std::int64_t id = next_id_.fetch_add(1);
  auto [tx, rx] = async::oneshot<Reply>();
  {
    // Registration comes before the send, because the answer could otherwise reach the reader
    // before there is a waiter, and would be dropped.
    std::lock_guard lock(pending_->m);
    if (pending_->ended) co_return std::unexpected(AppServerError::general(method + ": app-server exited"));
    pending_->waiting.insert_or_assign(id, std::move(tx));
  }
  if (!input_.send(render_request(id, method, std::move(params)))) {
    forget(id);
    co_return std::unexpected(AppServerError::general("app-server is not running"));
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // as_tuple turns the timer's cancellation into a plain result instead of an exception when the
  // reply wins.
  auto wait_timer = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  auto answered = rx.ready();
  const auto winner = co_await (std::move(answered) || std::move(wait_timer));
  // The reply is looked for whichever side won, so one that arrives just as the timer fires is
  // still returned and not reported as a timeout.
  if (std::optional<Reply> reply = rx.try_recv()) {
    if (*reply) co_return std::move(**reply);
    co_return std::unexpected(AppServerError::general(failure_text(method, reply->error())));
  }
  // Index 0 is the receiver: it became ready without a value, which means the reader dropped the
  // sender at the end of the output. Index 1 is the timer.
  if (winner.index() == 0) co_return std::unexpected(AppServerError::general(method + ": app-server exited"));
  // Without this, each timed-out request would leave its sender in the table until the output
  // ends.
  forget(id);
  co_return std::unexpected(AppServerError::general(method + ": timed out"));
}

void AppServer::notify(std::string_view method, Json params) {
  input_.send(render_notification(method, std::move(params)));
}

// The id goes back as the app-server sent it, and may be a string such as "r1"; it has nothing to
// do with next_id_.
void AppServer::respond(Json id, Json result) { input_.send(render_response(std::move(id), std::move(result))); }

void AppServer::respond_error(Json id, std::int64_t code, std::string_view message) {
  input_.send(render_error_response(std::move(id), code, message));
}

asio::awaitable<void> AppServer::shutdown() {
  // The lock keeps shutdown and wait_exit from using process_ at the same time.
  auto guard = co_await process_lock_.lock();
  co_await process_.kill();
}

asio::awaitable<std::optional<int>> AppServer::wait_exit() {
  auto guard = co_await process_lock_.lock();
  if (!guard) co_return std::nullopt;
  std::optional<int> code = co_await process_.wait();
  co_return code;
}

async::Receiver<IncomingMessage> AppServer::take_incoming() {
  // Leaves incoming_ empty, so a server's receiver can be taken only once.
  auto out = std::move(*incoming_);
  incoming_.reset();
  return out;
}

}  // namespace vellicor::codex
