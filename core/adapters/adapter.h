#pragma once
// An agent provider: everything the rest of the program knows about one command-line agent
// (Claude Code or Codex, real or simulated).
//
// Adapters are immutable after construction and shared between the supervisor and the tasks that
// use them; any number of operations may run at once. The asynchronous operations are coroutines
// for the task runtime; they take what they need by value so they may outlive the caller's frame.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/proc/status.h"
#include "core/async/channel.h"
#include "core/async/runtime.h"
#include "core/async/watch.h"
#include "core/records/event.h"
#include "core/records/profile.h"
#include "core/records/session.h"

namespace vellicor::approvals {
class ApprovalRegistry;
}  // namespace vellicor::approvals

namespace vellicor::output {
class OutputLog;
}  // namespace vellicor::output

namespace vellicor::adapters {

// The error of an adapter operation: only its message reaches the user.
class AdapterError {
 public:
  explicit AdapterError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  bool operator==(const AdapterError&) const = default;

 private:
  std::string message_;
};

// A program and its arguments, to be run in a terminal.
struct CommandLine {
  std::filesystem::path program;
  std::vector<std::string> args;
  bool operator==(const CommandLine&) const = default;
};

// What an interactive agent terminal is opened with.
struct TerminalLaunch {
  std::optional<std::string> notice_url;  // the session's agent-notice address on the hook server
  records::SessionSpec spec;
  std::filesystem::path session_dir;  // <data>/sessions/<id>; need not exist yet
  std::filesystem::path brain_mcp;
  std::filesystem::path brain_db;
  bool resume = false;  // an earlier agent terminal of this session held a conversation
};

// What a headless start receives; the adapter takes ownership. Rows, status reports and approvals
// of the session are kept under `spec.id`.
struct SessionLaunch {
  records::SessionSpec spec;
  records::LoginProfile profile;
  std::string project_name;
  std::filesystem::path cwd;
  std::filesystem::path session_dir;
  std::filesystem::path brain_mcp;
  std::filesystem::path brain_db;
  std::string hook_base;   // e.g. "http://127.0.0.1:43117", no trailing slash
  std::string hook_token;  // 64 lower-case hex digits, already registered
  proc::StatusSender status;
  std::shared_ptr<approvals::ApprovalRegistry> approvals;
  std::shared_ptr<output::OutputLog> output;
  std::optional<records::EventSender> events;
};

// A running headless session as the supervisor keeps it.
struct SessionHandle {
  std::optional<std::uint32_t> pid;
  async::Sender<std::string> input;  // one user message per text
  async::WatchSender<bool> stop;     // true asks the run to stop
  // The agent's exit code when known. The outer optional is empty when the task threw or was aborted.
  async::JoinHandle<std::optional<std::int32_t>> task;
};

// What a started sign-in tells the user.
struct SignInStart {
  std::string message;
  std::optional<std::string> url;
  bool operator==(const SignInStart&) const = default;
};

class Adapter {
 public:
  virtual ~Adapter() = default;

  // The interactive agent's command line for a terminal; may write the session's settings files.
  virtual std::expected<CommandLine, AdapterError> terminal_command(const TerminalLaunch& launch) const = 0;
  // The provider's own sign-in program.
  virtual CommandLine sign_in_command() const = 0;
  virtual std::string_view name() const = 0;
  virtual std::string_view label() const = 0;
  virtual bool is_fake() const = 0;

  // Never fails: problems come back as the `error` or `unsupported` state.
  virtual asio::awaitable<records::ProfileStatus> check_status(records::LoginProfile profile) const = 0;
  virtual asio::awaitable<std::expected<SignInStart, AdapterError>> sign_in(
      records::LoginProfile profile, std::optional<records::EventSender> events) const = 0;
  virtual asio::awaitable<std::expected<void, AdapterError>> sign_out(records::LoginProfile profile) const = 0;
  virtual asio::awaitable<std::expected<SessionHandle, AdapterError>> start_session(SessionLaunch launch) const = 0;
};

using AdapterPtr = std::shared_ptr<const Adapter>;

// The ten arguments of the brain MCP server: --db, --project, --session, --agent, --provider.
std::vector<std::string> brain_mcp_args(const std::filesystem::path& brain_db, const records::SessionSpec& spec);

// The paragraph every agent receives about working alongside other agents; it names the brain's
// tools as core/brain/agent_tools.h lists them.
std::string_view agent_guidance();

// The executor of the runtime behind the current task (not the task's own strand), for starting
// the tasks of a session so they are not serialised with the caller.
asio::awaitable<async::Executor> runtime_executor();

}  // namespace vellicor::adapters
