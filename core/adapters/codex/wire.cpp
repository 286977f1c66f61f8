/*
 * Turns lines from the app-server into typed messages and builds the lines sent back to it.
 * Reading sorts a line by which members it has and moves their values out of the parsed object;
 * writing fills a JSON object and dumps it compactly, without a line feed at the end. No state is
 * kept between calls, so matching responses to requests is up to the caller, with `request_key` as
 * the key.
 */
#include "core/adapters/codex/wire.h"

#include <utility>

namespace vellicor::codex {

// "method" is tested first, so a line with a string "method", an "id" and a "result" is still a
// request. An "id" of null counts as present.
CodexLine classify_line(std::string_view line) {
  auto parsed = parse_strict(line);
  if (!parsed || !parsed->is_object()) return std::monostate{};
  Json& value = *parsed;
  const auto method = value.find("method");
  const auto id = value.find("id");
  const auto params = value.find("params");
  if (method != value.end() && method->is_string()) {
    Json p = params != value.end() ? std::move(*params) : Json();
    if (id != value.end()) return CodexRequest{method->get<std::string>(), std::move(*id), std::move(p)};
    return CodexNotification{method->get<std::string>(), std::move(p)};
  }
  if (id == value.end()) return std::monostate{};
  CodexResponse response{std::move(*id), false, Json()};
  // "error" wins over "result" by its mere presence: `{"id":3,"error":null,"result":1}` is a
  // failure with a null value.
  if (const auto error = value.find("error"); error != value.end()) {
    response.failed = true;
    response.value = std::move(*error);
  } else if (const auto result = value.find("result"); result != value.end()) {
    response.value = std::move(*result);
  }
  return response;
}

std::string render_request(std::int64_t id, std::string_view method, Json params) {
  Json message = Json::object();
  message["id"] = id;
  message["method"] = method;
  message["params"] = std::move(params);
  return dump_compact(message);
}

std::string render_notification(std::string_view method, Json params) {
  Json message = Json::object();
  message["method"] = method;
  message["params"] = std::move(params);
  return dump_compact(message);
}

std::string render_response(Json id, Json result) {
  Json message = Json::object();
  message["id"] = std::move(id);
  message["result"] = std::move(result);
  return dump_compact(message);
}

std::string render_error_response(Json id, std::int64_t code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json out = Json::object();
  out["error"] = std::move(error);
  out["id"] = std::move(id);
  return dump_compact(out);
}

// Keeps types apart: the number 7 and the string "7" give different keys.
std::string request_key(const Json& id) { return dump_compact(id); }

}  // namespace vellicor::codex
