#pragma once
// The client side of a Codex app-server: `codex app-server` started inside a sign-in profile, with
// JSON-RPC-like messages on its standard streams (see wire.h).
//
//   auto server = co_await AppServer::start(program, profile);   // handshake done, home checked
//   auto incoming = (*server)->take_incoming();                    // notifications, requests, stderr
//   auto result = co_await (*server)->request("thread/start", params);
//   co_await (*server)->shutdown();
//
// Every user starts its own app-server and ends it when done; one is never shared between sessions
// or profiles. Requests may be issued from any number of tasks at once. A reader task (detached)
// is the only reader of the process's output: it answers waiting requests and hands everything the
// app-server starts on its own to `incoming`. When the output ends it fails every waiting request,
// closes `incoming`, and from then on new requests fail at once. Dropping the last reference ends
// the process and everything it started.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/adapters/codex/wire.h"
#include "core/adapters/proc/agent_process.h"
#include "core/async/channel.h"
#include "core/async/mutex.h"
#include "core/async/oneshot.h"
#include "core/base/json.h"
#include "core/records/profile.h"

namespace vellicor::codex {

// The error of the app-server client. Only `isolation` is told apart by callers: the app-server
// runs with a home folder other than the profile's.
class AppServerError {
 public:
  enum class Kind { general, isolation };

  static AppServerError general(std::string message) { return {Kind::general, std::move(message)}; }
  static AppServerError isolation(std::string message) { return {Kind::isolation, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // For developers: `Isolation("…")` for the isolation kind, `General("…")` otherwise.
  std::string debug_text() const;

  bool operator==(const AppServerError&) const = default;

 private:
  AppServerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

struct AppServerOptions {
  std::chrono::milliseconds request_timeout = std::chrono::seconds(60);
};

inline constexpr std::size_t kIncomingCapacity = 1024;

class AppServer {
 public:
  using Result = std::expected<Json, AppServerError>;

  // Prepares the profile's folders, starts `program app-server` with the profile's environment,
  // sends "initialize" (id 1) and "initialized", and checks that the reported "codexHome" is the
  // profile's `codex` folder. On any failure the process is ended.
  static asio::awaitable<std::expected<std::shared_ptr<AppServer>, AppServerError>> start(
      std::filesystem::path program, records::LoginProfile profile, AppServerOptions options = {});

  // Starts the process and the reader task; no handshake.
  static std::expected<std::shared_ptr<AppServer>, AppServerError> spawn_process(const async::Executor& executor,
                                                                                 os::SpawnRequest command,
                                                                                 const profiles::ProfileEnv& env,
                                                                                 AppServerOptions options = {});

  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // Sends a request and waits for its response: the "result" value, or an error naming the method
  // ("{method}: {message}", "{method}: timed out", "{method}: app-server exited",
  // "app-server is not running").
  asio::awaitable<Result> request(std::string method, Json params);
  // The same with its own time limit.
  asio::awaitable<Result> request(std::string method, Json params, std::chrono::milliseconds timeout);

  // Notifications and answers to the app-server's requests; a failure to send is ignored.
  void notify(std::string_view method, Json params);
  void respond(Json id, Json result);
  void respond_error(Json id, std::int64_t code, std::string_view message);

  // Ends the process (and everything it started) and waits a short while for it. Cannot fail.
  asio::awaitable<void> shutdown();
  // Waits, without a limit, for the process to end: its exit code, or nullopt when waiting failed.
  asio::awaitable<std::optional<int>> wait_exit();

  // The receiving end of what the app-server starts on its own; taken once by its single reader.
  // Its end means the app-server's output has closed.
  async::Receiver<IncomingMessage> take_incoming();

  std::optional<std::uint32_t> pid() const { return pid_; }

 private:
  using Reply = std::expected<Json, Json>;  // the "result", or the "error" member
  struct Pending {
    std::mutex m;
    std::map<std::int64_t, async::OneshotSender<Reply>> waiting;
    bool ended = false;  // the reader has seen the end of the output
  };

  AppServer(proc::AgentProcess process, async::Receiver<IncomingMessage> incoming, std::shared_ptr<Pending> pending,
            AppServerOptions options);

  static asio::awaitable<void> reader_task(async::Receiver<proc::ProcessLine> lines,
                                           async::BoundedSender<IncomingMessage> incoming,
                                           std::shared_ptr<Pending> pending);
  void forget(std::int64_t id);

  std::optional<std::uint32_t> pid_;
  async::Sender<std::string> input_;
  std::shared_ptr<Pending> pending_;
  std::atomic<std::int64_t> next_id_{1};
  async::AsyncMutex process_lock_;
  proc::AgentProcess process_;
  std::optional<async::Receiver<IncomingMessage>> incoming_;
  AppServerOptions options_;
};

using AppServerPtr = std::shared_ptr<AppServer>;

}  // namespace vellicor::codex
