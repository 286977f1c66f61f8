/*
 * Starts a headless Claude Code process and adapts it to the session runner. The start function
 * checks the id, writes the two configuration files, spawns the process with their paths as
 * arguments, wraps it in an agent object and passes that to `begin_session`. From then on control
 * comes in through the agent's overrides: output lines turn into rows and statuses, user texts
 * into input lines. The agent shares the output log and the status channel with the launch.
 */
#include "core/adapters/claude/session.h"

#include "core/adapters/claude/config_files.h"
#include "core/adapters/claude/stream_events.h"
#include "core/adapters/proc/agent_process.h"
#include "core/adapters/session_run.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/output/output_log.h"
#include "core/profiles/profile_env.h"

namespace vellicor::claude {

using adapters::AdapterError;
using adapters::begin_session;
using adapters::runtime_executor;
using adapters::SessionAgent;
using adapters::SessionHandle;
using adapters::SessionLaunch;
using proc::AgentProcess;
using proc::ProcessLine;
using proc::report_status;
using profiles::profile_env;
using profiles::ProfileEnv;
using records::OutputKind;
using records::SessionStatus;

namespace {

// The Claude Code process as the session runner drives it: its lines become rows and statuses, a
// message becomes an input line, and a stop kills its job.
class ClaudeAgent final : public SessionAgent {
 public:
  ClaudeAgent(AgentProcess process, std::string id, proc::StatusSender status,
              std::shared_ptr<output::OutputLog> output)
      : process_(std::move(process)), id_(std::move(id)), status_(std::move(status)), output_(std::move(output)) {}

  asio::awaitable<void> output_ready() override { return process_.lines.ready(); }
  // A closed stream counts as waiting too, so that the end of the output is noticed and not only
  // its lines.
  bool output_waiting() const override { return process_.lines.queued() > 0 || process_.lines.is_closed(); }

  // Takes at most one line per call. False means that nothing was queued, which is also the answer
  // once the output has ended and been drained.
  bool handle_output() override {
    std::optional<ProcessLine> line = process_.lines.try_recv();
    if (!line) return false;
    if (line->stream == ProcessLine::Stream::Stdout) {
      // The event handler writes its rows to the log itself, so a status is reported only after
      // the row it came with.
      if (auto status = handle_claude_event(line->text, id_, *output_))
        report_status(id_, status_, *status, std::nullopt);
    } else {
      output_->push(id_, OutputKind::error, std::move(line->text));
    }
    return true;
  }

  void handle_input(std::string text) override {
    // The row is written before the line is sent, so the user's text stands ahead of whatever the
    // agent answers to it.
    output_->push_str(id_, OutputKind::user, text);
    process_.stdin.send(claude_input_line(text));  // a closed input drops the line silently
    report_status(id_, status_, SessionStatus::running, std::nullopt);
  }

  asio::awaitable<std::optional<std::int32_t>> wait_exit() override {
    const std::optional<int> code = co_await process_.wait();
    if (!code) co_return std::nullopt;
    co_return static_cast<std::int32_t>(*code);
  }

  asio::awaitable<void> stop() override { return process_.kill(); }

 private:
  AgentProcess process_;
  std::string id_;
  proc::StatusSender status_;
  std::shared_ptr<output::OutputLog> output_;
};

}  // namespace

asio::awaitable<std::expected<SessionHandle, AdapterError>> start_claude_session(ClaudeProgram who,
                                                                                 SessionLaunch launch) {
  // Not needed here.
  launch.project_name.clear();
  launch.events.reset();

  // Each failing step returns its error at once, and files that were already written stay in the
  // session folder.
  VELLICOR_CO_TRY(check_session_folder_id(launch.spec));
  VELLICOR_CO_TRY(create_session_dir(launch.session_dir));
  // The session id is the last part of the path, as in "/claude/permission/a1b2c3d4e5f6", and so
  // tells the hook server whose request it is.
  const std::string permission_url = launch.hook_base + "/claude/permission/" + launch.spec.id;
  auto settings = VELLICOR_CO_TRY(
      write_config_file(launch.session_dir, kPermissionSettingsFile, permission_settings_json(permission_url)));
  auto mcp = VELLICOR_CO_TRY(write_config_file(launch.session_dir, kMcpConfigFile,
                                               mcp_config_json(launch.brain_mcp, launch.brain_db, launch.spec)));

  os::SpawnRequest command;
  command.program = who.program.native();
  command.args = claude_headless_args(settings, mcp);
  command.cwd = launch.cwd;
  ProfileEnv env = profile_env(launch.profile, who.program);
  // The token travels in the child's environment alone; the settings written above hold just the
  // variable's name.
  env.set[std::string(kHookTokenVariable)] = launch.hook_token;
  const auto executor = co_await runtime_executor();
  auto process = AgentProcess::spawn(executor, std::move(command), env);
  // Nothing has been logged or reported up to here, so a failed spawn leaves no row and no status
  // behind.
  if (!process) co_return std::unexpected(AdapterError{process.error().message()});

  // Read before the process is moved into the agent below.
  const auto pid = process->pid;
  std::string first_row =
      std::string(who.fake ? "Simulated: " : "") + who.label + " started in " + lossy_utf8(launch.cwd.native());
  // The id, status sender and log are copied and not moved, because `begin_session` still reads
  // `launch` afterwards.
  auto agent = std::make_unique<ClaudeAgent>(std::move(*process), launch.spec.id, launch.status, launch.output);
  co_return begin_session(executor, launch, std::move(first_row), pid, std::move(agent));
}

}  // namespace vellicor::claude
