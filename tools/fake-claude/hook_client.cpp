/*
 * Reads the first hook of an event from a settings file and posts JSON to it over plain HTTP.
 * read_hook keeps header values exactly as written, and post_hook expands them with substitute_env
 * while building the request, so variables are looked up at each post.
 */
#include "tools/fake-claude/hook_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/base/files.h"
#include "core/base/try.h"

namespace fake_claude {

using vellicor::Json;

std::optional<HttpHook> read_hook(const std::string& settings_path, std::string_view event) {
  auto text = vellicor::read_file(settings_path);
  if (!text) return std::nullopt;
  auto settings = vellicor::parse_strict(*text);
  if (!settings) return std::nullopt;
  const Json* entries = nullptr;
  try {
    // at() throws on a missing key, an empty array or a wrong type, and the catch below turns each
    // of these into "no hook". Only the first hook of the first entry is looked at: an http hook
    // listed behind one of another type is not found.
    entries = &settings->at("hooks").at(std::string(event));
    const Json& hook = entries->at(0).at("hooks").at(0);
    if (hook.value("type", "") != "http") return std::nullopt;
    HttpHook out;
    out.url = hook.at("url").get<std::string>();
    if (hook.contains("headers")) {
      for (const auto& [name, value] : hook.at("headers").items()) out.headers[name] = value.get<std::string>();
    }
    if (hook.contains("allowedEnvVars")) out.allowed_env = hook.at("allowedEnvVars").get<std::vector<std::string>>();
    if (hook.contains("timeout")) out.timeout = std::chrono::seconds(hook.at("timeout").get<int>());
    return out;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// With TOKEN=abc and only TOKEN allowed, "Bearer ${TOKEN}-$X" becomes "Bearer abc-".
std::string substitute_env(std::string_view value, const std::vector<std::string>& allowed_env) {
  auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '$') {
      out += value[i++];
      continue;
    }
    std::size_t start = i + 1;
    std::size_t end = start;
    bool braced = start < value.size() && value[start] == '{';
    if (braced) {
      end = value.find('}', start);
      // Without a closing brace the rest is copied unchanged, so "a${B" stays "a${B".
      if (end == std::string_view::npos) {
        out += value.substr(i);
        break;
      }
      ++start;
    } else {
      while (end < value.size() && is_name_char(value[end])) ++end;
      // No name follows, so the "$" itself is kept, as in "a $ b".
      if (end == start) {
        out += value[i++];
        continue;
      }
    }
    const std::string name(value.substr(start, end - start));
    if (std::find(allowed_env.begin(), allowed_env.end(), name) != allowed_env.end()) {
      if (const char* v = std::getenv(name.c_str())) out += v;
    }
    // In the braced form `end` is at the "}", which must be skipped too.
    i = braced ? end + 1 : end;
  }
  return out;
}

std::expected<vellicor::hooks::HttpReply, std::string> post_hook(const HttpHook& hook, const Json& body) {
  const auto address = vellicor::hooks::parse_http_address(hook.url);
  if (!address) return std::unexpected("unsupported hook address " + hook.url);
  auto connection = VELLICOR_TRY(vellicor::hooks::connect_to(address->host, address->port));
  std::vector<std::string> header_lines = {"Connection: close"};
  for (const auto& [name, value] : hook.headers) {
    header_lines.push_back(name + ": " + substitute_env(value, hook.allowed_env));
  }
  const std::string request = vellicor::hooks::post(address->target, vellicor::dump_compact(body), header_lines,
                                                    address->host + ":" + address->port);
  return vellicor::hooks::send_and_read(connection.get(), request, hook.timeout);
}

}  // namespace fake_claude
