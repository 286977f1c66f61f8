/*
 * Builds the agent's command lines, one for a terminal and one for headless runs. The terminal
 * version also writes the config files its arguments point to, and stops at the first step that
 * fails. The headless version only places the two paths it receives and writes nothing. Both allow
 * the brain's tools and append the shared guidance.
 */
#include "core/adapters/claude/command_line.h"

#include "core/adapters/claude/config_files.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/records/session.h"

namespace vellicor::claude {

using adapters::AdapterError;
using adapters::agent_guidance;
using adapters::CommandLine;
using adapters::TerminalLaunch;
using records::is_valid_session_id;
using records::SessionSpec;

namespace {

// The wildcard covers every tool of the MCP server named `vellicor`, so a new brain tool needs no
// change here.
constexpr std::string_view kBrainTools = "mcp__vellicor__*";

}  // namespace

std::expected<void, AdapterError> check_session_folder_id(const SessionSpec& spec) {
  if (!is_valid_session_id(spec.id)) return std::unexpected(AdapterError{"invalid session id"});
  return {};
}

std::expected<CommandLine, AdapterError> claude_terminal_command(const std::filesystem::path& program, bool fake,
                                                                 const TerminalLaunch& launch) {
  // The simulator returns before the id check and before any file is written.
  if (fake) return CommandLine{program, {"--tui"}};
  // Checked before the folder is created, so an invalid id leaves nothing on disk.
  VELLICOR_TRY(check_session_folder_id(launch.spec));
  VELLICOR_TRY(create_session_dir(launch.session_dir));
  auto mcp = VELLICOR_TRY(write_config_file(launch.session_dir, kMcpConfigFile,
                                            mcp_config_json(launch.brain_mcp, launch.brain_db, launch.spec)));

  std::vector<std::string> args = {"--mcp-config",           lossy_utf8(mcp.native()), "--allowedTools",
                                   std::string(kBrainTools), "--append-system-prompt", std::string(agent_guidance())};
  // Without a notice address no settings file is written and `--settings` is left out.
  if (launch.notice_url) {
    auto settings = VELLICOR_TRY(
        write_config_file(launch.session_dir, kNoticeSettingsFile, notice_settings_json(*launch.notice_url)));
    args.push_back("--settings");
    args.push_back(lossy_utf8(settings.native()));
  }
  if (launch.resume) args.push_back("--continue");
  return CommandLine{program, std::move(args)};
}

std::vector<std::string> claude_headless_args(const std::filesystem::path& settings,
                                              const std::filesystem::path& mcp_config) {
  return {"-p",
          "--input-format",
          "stream-json",
          "--output-format",
          "stream-json",
          "--verbose",
          "--settings",
          lossy_utf8(settings.native()),
          "--mcp-config",
          lossy_utf8(mcp_config.native()),
          "--strict-mcp-config",
          "--allowedTools",
          std::string(kBrainTools),
          "--append-system-prompt",
          std::string(agent_guidance())};
}

}  // namespace vellicor::claude
