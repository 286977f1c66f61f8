/*
 * Runs a headless Codex session on top of one app-server process. codex_start_session starts the
 * server, opens a thread and hands both to a CodexAgent, which the session runner then drives.
 * Incoming messages go through handle_output to handle_notification or handle_request, which write
 * rows, report statuses and open approvals. Work that has to wait for an answer, a turn or a
 * user's decision, is spawned as its own task with its own copies. The thread must exist before
 * the loop starts, because each turn names its id.
 */
#include "core/adapters/codex/session.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <map>
#include <utility>

#include "core/adapters/codex/app_server.h"
#include "core/adapters/codex/session_rows.h"
#include "core/adapters/session_run.h"
#include "core/approvals/registry.h"
#include "core/base/json_member.h"
#include "core/base/text.h"
#include "core/output/output_log.h"

namespace vellicor::codex {

using adapters::AdapterError;
using adapters::agent_guidance;
using adapters::begin_session;
using adapters::brain_mcp_args;
using adapters::runtime_executor;
using adapters::SessionAgent;
using adapters::SessionHandle;
using adapters::SessionLaunch;
using approvals::ApprovalRegistry;
using approvals::DecisionReceiver;
using output::OutputLog;
using proc::report_status;
using proc::StatusSender;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalRequest;
using records::ApprovalState;
using records::OutputKind;
using records::SessionStatus;

namespace {

constexpr std::string_view kTurnFinished = "Turn finished. Waiting for you.";
constexpr std::string_view kSecretDeclined =
    "Codex asked for a secret value. Vellicor does not collect secrets; the request was declined.";
constexpr std::string_view kElicitationDeclined =
    "An MCP server asked for input; Vellicor declined it (not supported yet).";

// The state of one session, changed only from the agent's own methods. Spawned tasks receive
// copies of the strings and shared pointers they need and never a reference to this struct, so
// they can outlive it.
struct CodexSession {
  std::string session_id;
  records::Requester requester;
  std::string thread_id;
  // Set by "turn/started" and cleared by "turn/completed". stop() sends an interrupt only while it
  // holds a value, so a start notification without an id leaves nothing to interrupt.
  std::optional<std::string> turn_id;
  AgentMessages messages;
  // An entry is added when an approval opens and removed when "serverRequest/resolved" names its
  // key. The user's decision alone does not remove it.
  std::map<std::string, std::string> open_approvals;  // request key -> approval id
  AppServerPtr server;
  async::Receiver<IncomingMessage> incoming;
  std::shared_ptr<OutputLog> output;
  std::shared_ptr<ApprovalRegistry> approvals;
  StatusSender status;
  async::Executor executor;  // the runtime's, for the tasks the loop starts
  std::chrono::milliseconds interrupt_wait;

  void row(OutputKind kind, std::string text) { output->push(session_id, kind, std::move(text)); }
};

// Takes everything by value, because the coroutine runs on after handle_input has returned. Only a
// failure is written here, as an error row; the result of a successful request is dropped, since
// the turn's progress arrives as notifications.
asio::awaitable<void> codex_send_turn(AppServerPtr server, std::shared_ptr<OutputLog> output, std::string session_id,
                                      std::string thread_id, std::string text) {
  Json input = Json::array({Json{{"text", std::move(text)}, {"type", "text"}}});
  // Named, not a temporary inside co_await: g++ 12 cannot keep braced literals across the suspension.
  Json params{{"input", std::move(input)}, {"threadId", std::move(thread_id)}};
  AppServer::Result result = co_await server->request("turn/start", std::move(params));
  if (!result) output->push(session_id, OutputKind::error, "turn/start failed: " + result.error().message());
}

// Shapes the user's decision as the reply to the request that was made. A question with id "q1"
// answered "yes" gives {"answers":{"q1":{"answers":["yes"]}}}, and a decision on it that is not an
// answer gives an empty "answers" object. For commands and file changes only an approval becomes
// "accept"; every other decision becomes "decline".
Json approval_reply(ApprovalKind kind, const std::string& question_id, const ApprovalDecision& decision) {
  if (kind == ApprovalKind::question) {
    Json answers = Json::object();
    if (decision.kind == ApprovalDecision::Kind::answer) {
      answers[question_id] = Json{{"answers", Json::array({decision.text})}};
    }
    return Json{{"answers", std::move(answers)}};
  }
  return Json{{"decision", decision.kind == ApprovalDecision::Kind::approve ? "accept" : "decline"}};
}

// Waits as long as the decision takes, which is why it runs as a task and not inside the loop. It
// holds its own server pointer and request id, as the request it came from is gone by then.
asio::awaitable<void> codex_approval_reply(AppServerPtr server, Json id, ApprovalKind kind, std::string question_id,
                                           DecisionReceiver decision) {
  std::optional<ApprovalDecision> decided = co_await decision.recv();
  if (!decided) co_return;  // withdrawn, expired or cancelled: nobody answers
  server->respond(std::move(id), approval_reply(kind, question_id, *decided));
}

// Registers the request as an approval and leaves the reply to a spawned task, so the loop goes on
// reading. The key made from the request id is stored as provider_ref, and it is the same key that
// "serverRequest/resolved" is looked up by later.
void open_approval(CodexSession& s, const CodexRequest& request, ApprovalKind kind, std::string title,
                   std::string action, std::optional<std::string> reason) {
  ApprovalRequest approval{
      .session_id = s.session_id,
      .requester = s.requester,
      .kind = kind,
      .title = std::move(title),
      .action = std::move(action),
      .cwd = string_at(request.params, "/cwd"),
      .reason = std::move(reason),
      .provider_ref = request_key(request.id),
  };
  auto opened = s.approvals->open(std::move(approval));
  // If a key is opened a second time, the newer approval id replaces the older one, and a later
  // withdrawal reaches the newer approval.
  s.open_approvals.insert_or_assign(opened.approval.request.provider_ref, opened.approval.id);
  // Only the first question of a request is shown and answered, so only its id is needed. The
  // fallback "q" also fills the argument for commands and file changes, where approval_reply does
  // not use it.
  const std::string question_id = string_at(request.params, "/questions/0/id").value_or("q");
  async::spawn(s.executor, codex_approval_reply(s.server, request.id, kind, question_id, std::move(opened.decision)));
}

// One secret question is enough to refuse the whole request, because a single reply covers all its
// questions. Only the JSON value true counts; a missing member or the string "true" does not.
bool asks_for_secret(const Json& params) {
  const Json* questions = find_member(params, "questions");
  if (!questions || !questions->is_array()) return false;
  for (const auto& question : *questions) {
    const Json* secret = find_member(question, "isSecret");
    if (secret && *secret == Json(true)) return true;
  }
  return false;
}

// Every branch either replies at once or opens an approval whose task replies later. A new branch
// must do one of the two, or Codex is left without an answer to its request.
void handle_request(CodexSession& s, const CodexRequest& request) {
  const Json& params = request.params;
  if (request.method == "item/commandExecution/requestApproval") {
    open_approval(s, request, ApprovalKind::command, "Run command",
                  string_at(params, "/command").value_or("(command not provided)"), string_at(params, "/reason"));
  } else if (request.method == "item/fileChange/requestApproval") {
    // The reason serves as the action text here, so it is not passed again as the reason below.
    // With reason "Update build" and grantRoot "/src" the user reads "Update build (write access
    // to /src)".
    std::string action = string_at(params, "/reason").value_or("Apply file changes");
    if (auto root = string_at(params, "/grantRoot")) action += " (write access to " + *root + ")";
    open_approval(s, request, ApprovalKind::file_change, "Change files", std::move(action), std::nullopt);
  } else if (request.method == "item/tool/requestUserInput") {
    if (asks_for_secret(params)) {
      s.row(OutputKind::system, std::string(kSecretDeclined));
      s.server->respond(request.id, Json{{"answers", Json::object()}});
      return;
    }
    open_approval(s, request, ApprovalKind::question, string_at(params, "/questions/0/header").value_or("Question"),
                  string_or_empty(params, "/questions/0/question"), string_at(params, "/reason"));
  } else if (request.method == "mcpServer/elicitation/request") {
    s.row(OutputKind::system, std::string(kElicitationDeclined));
    s.server->respond(request.id, Json{{"action", "decline"}, {"content", nullptr}});
  } else {
    s.row(OutputKind::system, "Unsupported request from Codex: " + request.method + "; declined.");
    s.server->respond_error(request.id, -32601, "not supported by Vellicor");
  }
}

// Turns what Codex reports into rows and statuses. Methods that are not named here are ignored
// without a row, unlike unknown requests, since a notification expects no reply.
void handle_notification(CodexSession& s, const CodexNotification& n) {
  const Json& params = n.params;
  if (n.method == "error") {
    s.row(OutputKind::error, string_at(params, "/error/message").value_or("error"));
  } else if (n.method == "turn/started") {
    s.turn_id = string_at(params, "/turn/id");
    report_status(s.session_id, s.status, SessionStatus::running, std::nullopt);
  } else if (n.method == "turn/completed") {
    s.turn_id.reset();
    // A failed turn gets its error row first and then ends like any other: the finished row is
    // written and the session goes back to idle.
    if (string_at(params, "/turn/status") == "failed") {
      s.row(OutputKind::error, string_at(params, "/turn/error/message").value_or("turn failed"));
    }
    s.row(OutputKind::system, std::string(kTurnFinished));
    report_status(s.session_id, s.status, SessionStatus::idle, std::nullopt);
  } else if (n.method == "item/started" || n.method == "item/completed") {
    const bool completed = n.method == "item/completed";
    const Json* found = find_member(params, "item");
    // Without an "item" this is a null value, in which no type is found, so neither branch below
    // writes a row.
    const Json item = found ? *found : Json();
    // The text of an agent message has usually been shown piece by piece already, so complete()
    // returns only what has not become a row yet.
    if (completed && string_at(item, "/type") == "agentMessage") {
      for (auto& line : s.messages.complete(string_or_empty(item, "/id"), string_or_empty(item, "/text"))) {
        s.row(OutputKind::agent, std::move(line));
      }
    } else if (auto row = item_row(item, completed)) {
      s.row(row->kind, std::move(row->text));
    }
  } else if (n.method == "item/agentMessage/delta") {
    for (auto& line : s.messages.piece(string_or_empty(params, "/itemId"), string_or_empty(params, "/delta"))) {
      s.row(OutputKind::agent, std::move(line));
    }
  } else if (n.method == "serverRequest/resolved") {
    const Json* request_id = find_member(params, "requestId");
    const std::string key = request_id ? request_key(*request_id) : std::string();
    if (auto found = s.open_approvals.find(key); found != s.open_approvals.end()) {
      // The id is moved out before the erase, which destroys the entry that holds it.
      const std::string approval_id = std::move(found->second);
      s.open_approvals.erase(found);
      s.approvals->finish(approval_id, ApprovalState::withdrawn);
    }
  }
}

// The app-server connection as the session runner drives it: its messages become rows, statuses
// and approvals, a user message becomes a turn of its own task, and a stop interrupts the turn in
// progress (at most `interrupt_wait`) and shuts the app-server down.
class CodexAgent final : public SessionAgent {
 public:
  explicit CodexAgent(CodexSession session) : s_(std::move(session)) {}

  asio::awaitable<void> output_ready() override { return s_.incoming.ready(); }
  // A closed channel counts as waiting even when it is empty, so that handle_output gets called
  // and can return false for the end of the output.
  bool output_waiting() const override { return s_.incoming.queued() > 0 || s_.incoming.is_closed(); }

  // Handles one message at most and returns false when there was none to take. The last branch
  // relies on a message being one of three types: std::get throws if a further type is added
  // without a branch of its own.
  bool handle_output() override {
    std::optional<IncomingMessage> message = s_.incoming.try_recv();
    if (!message) return false;
    if (auto* line = std::get_if<CodexStderr>(&*message)) {
      s_.row(OutputKind::error, std::move(line->text));
    } else if (auto* notification = std::get_if<CodexNotification>(&*message)) {
      handle_notification(s_, *notification);
    } else {
      handle_request(s_, std::get<CodexRequest>(*message));
    }
    return true;
  }

  // The status is not changed here: it becomes `running` when the app-server starts the turn.
  void handle_input(std::string text) override {
    // The row gets a copy, because the text itself is moved into the task on the next line.
    s_.row(OutputKind::user, text);
    async::spawn(s_.executor, codex_send_turn(s_.server, s_.output, s_.session_id, s_.thread_id, std::move(text)));
  }

  asio::awaitable<std::optional<std::int32_t>> wait_exit() override {
    const std::optional<int> code = co_await s_.server->wait_exit();
    if (!code) co_return std::nullopt;
    co_return static_cast<std::int32_t>(*code);
  }

  asio::awaitable<void> stop() override {
    if (s_.turn_id) {
      // The answer comes behind whatever the app-server sent before it, and its reader waits while
      // `incoming` is full: what comes meanwhile is read and set aside, so the answer gets through.
      using namespace asio::experimental::awaitable_operators;
      Json params{{"threadId", s_.thread_id}, {"turnId", *s_.turn_id}};
      // The wait ends as soon as either side does: the answer or its time limit, or the end of the
      // app-server's output. The result is not looked at, since the shutdown below follows in each
      // case.
      co_await (s_.server->request("turn/interrupt", std::move(params), s_.interrupt_wait) || set_aside_incoming());
    }
    co_await s_.server->shutdown();
  }

 private:
  // Takes the app-server's messages until its output ends or the wait is called off.
  asio::awaitable<void> set_aside_incoming() {
    for (;;) {
      co_await s_.incoming.ready();
      // Cancellation is checked before a message is taken, so once the interrupt's answer has
      // arrived nothing more is removed. An empty channel after ready() means the output has
      // ended. Messages taken here make no rows, statuses or approvals.
      const auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none || !s_.incoming.try_recv()) co_return;
    }
  }

  CodexSession s_;
};

// The session once its thread has started: the first row, `idle`, the initial prompt, the loop.
SessionHandle start_loop(const CodexSessionConfig& config, SessionLaunch launch, AppServerPtr server,
                         async::Receiver<IncomingMessage> incoming, const std::string& thread_id,
                         const async::Executor& executor) {
  // Read before the server pointer is moved into the agent below, after which it can no longer be
  // used here.
  const auto pid = server->pid();
  // For a simulated session labelled "Codex (FAKE)" in /work this reads "Simulated: Codex (FAKE)
  // thread started in /work".
  std::string first_row = std::string(config.fake ? "Simulated: " : "") + config.label + " thread started in " +
                          lossy_utf8(launch.cwd.native());
  // The fields of launch are copied, not moved, because begin_session still needs the whole launch
  // afterwards.
  auto agent = std::make_unique<CodexAgent>(CodexSession{
      .session_id = launch.spec.id,
      .requester = {.agent_name = launch.spec.name,
                    .provider = config.name,
                    .project_id = launch.spec.project_id,
                    .project_name = launch.project_name,
                    .profile_label = launch.profile.label},
      .thread_id = thread_id,
      .turn_id = std::nullopt,
      .messages = {},
      .open_approvals = {},
      .server = std::move(server),
      .incoming = std::move(incoming),
      .output = launch.output,
      .approvals = launch.approvals,
      .status = launch.status,
      .executor = executor,
      .interrupt_wait = config.timings.interrupt_wait,
  });
  return begin_session(executor, launch, std::move(first_row), pid, std::move(agent));
}

}  // namespace

// Describes the same brain MCP server as codex_terminal_args does, from the same brain_mcp_args,
// but as JSON, so no TOML quoting is needed.
Json codex_thread_params(const CodexSessionConfig& config, const SessionLaunch& launch) {
  Json vellicor{{"args", brain_mcp_args(launch.brain_db, launch.spec)},
                {"command", lossy_utf8(launch.brain_mcp.native())}};
  return Json{
      {"approvalPolicy", config.approval_policy},
      {"config", {{"mcp_servers", {{"vellicor", std::move(vellicor)}}}}},
      {"cwd", lossy_utf8(launch.cwd.native())},
      {"developerInstructions", agent_guidance()},
      {"sandbox", config.sandbox},
      {"serviceName", "vellicor"},
  };
}

asio::awaitable<std::expected<SessionHandle, AdapterError>> codex_start_session(CodexSessionConfig config,
                                                                                SessionLaunch launch) {
  // What this provider does not read goes at once.
  launch.session_dir.clear();
  launch.hook_base.clear();
  launch.hook_token.clear();
  launch.events.reset();

  const AppServerOptions options{.request_timeout = config.timings.request_timeout};
  auto started = co_await AppServer::start(config.program, launch.profile, options);
  if (!started) co_return std::unexpected(AdapterError{started.error().message()});
  AppServerPtr server = std::move(*started);
  // Nothing reads this until the loop runs, so messages that arrive while the thread is starting
  // wait here and are handled first.
  auto incoming = server->take_incoming();

  AppServer::Result thread = co_await server->request("thread/start", codex_thread_params(config, launch));
  if (!thread) co_return std::unexpected(AdapterError{thread.error().message()});  // dropping the server ends it
  const auto thread_id = string_at(*thread, "/thread/id");
  // An empty id is refused like a missing one, as every later "turn/start" and "turn/interrupt"
  // has to name the thread.
  if (!thread_id || thread_id->empty()) co_return std::unexpected(AdapterError{"thread/start returned no thread id"});

  const async::Executor executor = co_await runtime_executor();
  co_return start_loop(config, std::move(launch), std::move(server), std::move(incoming), *thread_id, executor);
}

}  // namespace vellicor::codex
