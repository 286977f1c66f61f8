#pragma once
// The per-session files Claude Code is started with: the MCP server entry of the project brain
// (mcp.json), the permission hook of a headless session (claude-settings.json) and the notice
// hooks of an agent terminal (claude-terminal-settings.json).
//
// The hooks name the token only as "$VELLICOR_HOOK_TOKEN": Claude Code substitutes the variable,
// which the agent gets in its environment, so the token itself never reaches a file.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/adapters/adapter.h"
#include "core/base/json.h"
#include "core/records/session.h"

namespace vellicor::claude {

inline constexpr std::string_view kHookTokenVariable = "VELLICOR_HOOK_TOKEN";
inline constexpr std::string_view kMcpConfigFile = "mcp.json";
inline constexpr std::string_view kPermissionSettingsFile = "claude-settings.json";
inline constexpr std::string_view kNoticeSettingsFile = "claude-terminal-settings.json";

// {"mcpServers":{"vellicor":{"args":[the ten brain MCP arguments],"command":brain_mcp,"type":"stdio"}}}
Json mcp_config_json(const std::filesystem::path& brain_mcp, const std::filesystem::path& brain_db,
                     const records::SessionSpec& spec);

// A PermissionRequest hook for every tool ("matcher": "*") posting to `permission_url`, 600 s.
Json permission_settings_json(std::string_view permission_url);

// Notification and Stop hooks posting to `notice_url`, 10 s each.
Json notice_settings_json(std::string_view notice_url);

// Writes `value` pretty (two spaces, no final line break) as dir/name, replacing the file whole.
// Returns the file's path; the error's text is the system's message.
std::expected<std::filesystem::path, adapters::AdapterError> write_config_file(const std::filesystem::path& dir,
                                                                               std::string_view name,
                                                                               const Json& value);

// Creates the session folder with its missing parents; the error's text is the system's message.
std::expected<void, adapters::AdapterError> create_session_dir(const std::filesystem::path& dir);

}  // namespace vellicor::claude
