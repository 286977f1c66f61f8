/*
 * Builds the JSON a Claude Code process is configured with and puts it on disk. The builders are
 * pure: they turn addresses, paths and a session record into values and touch no file. Callers
 * create the session folder first and then pass each value to the writer, which hands back the
 * path that goes into the command line. File-system failures come back as errors carrying the
 * system's text.
 */
#include "core/adapters/claude/config_files.h"

#include <system_error>

#include "core/base/files.h"
#include "core/base/text.h"

namespace vellicor::claude {

using adapters::AdapterError;
using adapters::brain_mcp_args;
using records::SessionSpec;

namespace {

Json http_hook(std::string_view url, int timeout_seconds) {
  Json hook = Json::object();
  // The header value is the variable's name behind a dollar sign, and the variable has to be
  // listed here as well for its value to be filled in.
  hook["allowedEnvVars"] = Json::array({std::string(kHookTokenVariable)});
  hook["headers"] = Json{{"X-Vellicor-Token", "$" + std::string(kHookTokenVariable)}};
  hook["timeout"] = timeout_seconds;
  hook["type"] = "http";
  hook["url"] = std::string(url);
  return hook;
}

}  // namespace

Json mcp_config_json(const std::filesystem::path& brain_mcp, const std::filesystem::path& brain_db,
                     const SessionSpec& spec) {
  Json server = Json::object();
  server["args"] = brain_mcp_args(brain_db, spec);
  server["command"] = lossy_utf8(brain_mcp.native());
  server["type"] = "stdio";
  Json root = Json::object();
  root["mcpServers"]["vellicor"] = std::move(server);
  return root;
}

Json permission_settings_json(std::string_view permission_url) {
  Json entry = Json::object();
  // The hook request stays open while the user decides, hence a limit of 600 seconds against 10
  // for the notices.
  entry["hooks"] = Json::array({http_hook(permission_url, 600)});
  entry["matcher"] = "*";
  Json root = Json::object();
  root["hooks"]["PermissionRequest"] = Json::array({std::move(entry)});
  return root;
}

Json notice_settings_json(std::string_view notice_url) {
  // One entry without a matcher serves both events; each array gets its own copy.
  const Json entry = {{"hooks", Json::array({http_hook(notice_url, 10)})}};
  Json root = Json::object();
  root["hooks"]["Notification"] = Json::array({entry});
  root["hooks"]["Stop"] = Json::array({entry});
  return root;
}

std::expected<std::filesystem::path, AdapterError> write_config_file(const std::filesystem::path& dir,
                                                                     std::string_view name, const Json& value) {
  auto path = dir / name;
  if (auto written = write_file_atomic(path, dump_pretty(value)); !written) {
    return std::unexpected(AdapterError{error_text(written.error())});
  }
  return path;
}

std::expected<void, AdapterError> create_session_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // A folder that already exists leaves `ec` clear, so a repeated start succeeds.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(AdapterError{error_text(ec)});
  return {};
}

}  // namespace vellicor::claude
