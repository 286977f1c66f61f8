#pragma once
// The app-server's wire format: one JSON object per line in each direction.
//
// What we write is compact JSON with object members sorted by name at every depth (the generic
// `Json` value keeps them so), without a protocol-version member. Four shapes:
//   request         {"id":1,"method":"thread/start","params":{...}}
//   notification    {"method":"initialized","params":{}}
//   response        {"id":7,"result":{...}}
//   error response  {"error":{"code":-32601,"message":"..."},"id":7}
//
// What we read is classified by its members: a string "method" and an "id" make a request, a string
// "method" alone a notification, an "id" without a string "method" a response.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/json.h"

namespace vellicor::codex {

// A notification of the app-server; `params` is null when the message has none.
struct CodexNotification {
  std::string method;
  Json params;
  bool operator==(const CodexNotification&) const = default;
};

// A request of the app-server; answer it with the same `id`, exactly as received.
struct CodexRequest {
  std::string method;
  Json id;
  Json params;
  bool operator==(const CodexRequest&) const = default;
};

// One line of the app-server's standard error.
struct CodexStderr {
  std::string text;
  bool operator==(const CodexStderr&) const = default;
};

// What the client hands to the owner of an app-server connection.
using IncomingMessage = std::variant<CodexNotification, CodexRequest, CodexStderr>;

// A response to one of our requests. `failed` when it carries an "error" member (null included);
// `value` is then that member, otherwise "result" (null when absent).
struct CodexResponse {
  Json id;
  bool failed = false;
  Json value;
  bool operator==(const CodexResponse&) const = default;
};

// A line of standard output: ignored (not JSON, or neither shape), or one of the three shapes.
using CodexLine = std::variant<std::monostate, CodexNotification, CodexRequest, CodexResponse>;

CodexLine classify_line(std::string_view line);

std::string render_request(std::int64_t id, std::string_view method, Json params);
std::string render_notification(std::string_view method, Json params);
std::string render_response(Json id, Json result);
std::string render_error_response(Json id, std::int64_t code, std::string_view message);

// A request id as the key of our own bookkeeping: its compact JSON text (7, or "abc" with quotes).
std::string request_key(const Json& id);

}  // namespace vellicor::codex
