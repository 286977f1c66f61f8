#include "core/adapters/claude/session.h"

#include "core/adapters/claude/config_files.h"
#include "core/adapters/claude/session_task.h"
#include "core/adapters/proc/agent_process.h"
#include "core/base/text.h"
#include "core/output/output_log.h"
#include "core/profiles/profile_env.h"

namespace vellicor::claude {

using adapters::AdapterError;
using adapters::runtime_executor;
using adapters::SessionHandle;
using adapters::SessionLaunch;
using proc::AgentProcess;
using proc::report_status;
using profiles::profile_env;
using profiles::ProfileEnv;
using records::OutputKind;
using records::SessionStatus;

asio::awaitable<std::expected<SessionHandle, AdapterError>> start_claude_session(ClaudeProgram who,
                                                                                 SessionLaunch launch) {
  // Not needed here.
  launch.project_name.clear();
  launch.events.reset();

  if (auto ok = check_session_folder_id(launch.spec); !ok) co_return std::unexpected(ok.error());
  if (auto made = create_session_dir(launch.session_dir); !made) co_return std::unexpected(made.error());
  const std::string permission_url = launch.hook_base + "/claude/permission/" + launch.spec.id;
  auto settings =
      write_config_file(launch.session_dir, kPermissionSettingsFile, permission_settings_json(permission_url));
  if (!settings) co_return std::unexpected(settings.error());
  auto mcp = write_config_file(launch.session_dir, kMcpConfigFile,
                               mcp_config_json(launch.brain_mcp, launch.brain_db, launch.spec));
  if (!mcp) co_return std::unexpected(mcp.error());

  os::SpawnRequest command;
  command.program = who.program.native();
  command.args = claude_headless_args(*settings, *mcp);
  command.cwd = launch.cwd;
  ProfileEnv env = profile_env(launch.profile, who.program);
  env.set[std::string(kHookTokenVariable)] = launch.hook_token;
  const auto executor = co_await runtime_executor();
  auto process = AgentProcess::spawn(executor, std::move(command), env);
  if (!process) co_return std::unexpected(AdapterError{process.error().message()});

  auto [input_tx, input_rx] = async::unbounded_channel<std::string>();
  auto [stop_tx, stop_rx] = async::watch_channel<bool>(false);
  launch.output->push(
      launch.spec.id, OutputKind::system,
      std::string(who.fake ? "Simulated: " : "") + who.label + " started in " + lossy_utf8(launch.cwd.native()));
  report_status(launch.session_id, launch.status, SessionStatus::idle, std::nullopt);
  if (launch.spec.initial_prompt) input_tx.send(*launch.spec.initial_prompt);

  const auto pid = process->pid;
  auto task = async::spawn(
      executor, claude_session_task(ClaudeSessionState{std::move(*process), std::move(input_rx), std::move(stop_rx),
                                                       launch.spec.id, launch.session_id, std::move(launch.status),
                                                       std::move(launch.approvals), std::move(launch.output)}));
  co_return SessionHandle{pid, std::move(input_tx), std::move(stop_tx), std::move(task)};
}

}  // namespace vellicor::claude
