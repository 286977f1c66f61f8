#pragma once
// How the simulator calls the hooks named in a settings file, the way Claude Code does: an HTTP
// POST with the hook's headers, where "$NAME" and "${NAME}" in a header value are replaced by the
// variable's value only when NAME is listed in the hook's "allowedEnvVars" (otherwise by nothing).

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/hooks/http_client.h"

namespace fake_claude {

struct HttpHook {
  std::string url;
  std::map<std::string, std::string> headers;  // values as written in the settings
  std::vector<std::string> allowed_env;
  std::chrono::seconds timeout{60};
};

// The first hook of `event` ("PermissionRequest", "Stop", "Notification") in a settings file.
std::optional<HttpHook> read_hook(const std::string& settings_path, std::string_view event);

// `value` with $NAME / ${NAME} replaced as described above.
std::string substitute_env(std::string_view value, const std::vector<std::string>& allowed_env);

// POSTs `body` as JSON to the hook's address (http://host:port/path only) and reads the reply.
std::expected<vellicor::hooks::HttpReply, std::string> post_hook(const HttpHook& hook, const vellicor::Json& body);

}  // namespace fake_claude
