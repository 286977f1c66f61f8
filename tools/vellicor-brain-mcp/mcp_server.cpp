/*
 * Turns one line from an MCP client into at most one reply line, calling the brain's tools on the
 * way. A line passes a fixed series of checks, from JSON syntax through the envelope (id, version,
 * method) to the params, and the first one that fails decides the error. After the envelope checks
 * the method name picks the answer. The server object holds just the agent brain and the version
 * string, both set at construction, so no request depends on an earlier "initialize".
 */
#include "tools/vellicor-brain-mcp/mcp_server.h"

#include <algorithm>
#include <exception>

#include "core/base/text.h"
#include "tools/vellicor-brain-mcp/json_rpc.h"
#include "tools/vellicor-brain-mcp/tools.h"

namespace vellicor::brain_mcp {

namespace {

// A request id is a string or an integer (JSON-RPC also allows other numbers; MCP does not).
bool is_valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

// The caller must already have checked that "protocolVersion" is there and is a string.
Json initialize_result(const Json& params, const std::string& version) {
  const std::string asked = params["protocolVersion"].get<std::string>();
  const auto known = std::find(std::begin(kProtocolVersions), std::end(kProtocolVersions), asked);
  // The table runs from oldest to newest, so the element before its end is the newest:
  // "2025-06-18" is found and echoed, while "2099-01-01" or an empty string gets "2025-11-25".
  const std::string_view answer = known != std::end(kProtocolVersions) ? *known : std::end(kProtocolVersions)[-1];
  return Json{{"protocolVersion", answer},
              {"capabilities", Json{{"tools", Json::object()}}},
              {"serverInfo", Json{{"name", "vellicor"}, {"version", version}}}};
}

Json tool_result(const ToolOutcome& outcome) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", outcome.text}}})},
              {"isError", outcome.is_error}};
}

}  // namespace

std::optional<std::string> McpServer::handle_line(std::string_view line) {
  if (trim(line).empty()) return std::nullopt;
  // A key given twice in one object is a parse error here, so the lookups below cannot meet two
  // ids.
  auto parsed = parse_strict(line);
  if (!parsed) return dump_compact(rpc_error(nullptr, kParseError, "Parse error: " + parsed.error()));
  const Json& message = *parsed;
  if (!message.is_object())
    return dump_compact(rpc_error(nullptr, kInvalidRequest, "Invalid Request: a message must be a JSON object"));

  const auto id_it = message.find("id");
  const bool has_id = id_it != message.end();
  const auto method_it = message.find("method");
  // This comes before the id check, so a response with a null or fractional id is dropped as well,
  // not answered with an error.
  if (method_it == message.end() && has_id && (message.contains("result") || message.contains("error")))
    return std::nullopt;  // a response to a request we never send
  if (has_id && !is_valid_id(*id_it))
    return dump_compact(rpc_error(nullptr, kInvalidRequest, "Invalid Request: the id must be a string or an integer"));
  // From here on an error carries the request's own id, or null when the message has none.
  const Json id = has_id ? *id_it : Json(nullptr);
  const auto version_it = message.find("jsonrpc");
  if (version_it == message.end() || *version_it != "2.0")
    return dump_compact(rpc_error(id, kInvalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\""));
  if (method_it == message.end() || !method_it->is_string())
    return dump_compact(rpc_error(id, kInvalidRequest, "Invalid Request: \"method\" must be a string"));
  // A message without an id has to pass the version and method checks to get here; if it fails
  // them it is answered with an error and a null id. The params of a notification are not looked
  // at.
  if (!has_id) return std::nullopt;  // a notification: nothing to answer

  const std::string method = method_it->get<std::string>();
  const auto params_it = message.find("params");
  if (params_it != message.end() && !params_it->is_object())
    return dump_compact(rpc_error(id, kInvalidParams, "Invalid params: \"params\" must be an object"));
  const Json params = params_it != message.end() ? *params_it : Json::object();

  try {
    if (method == "initialize") {
      if (!params.contains("protocolVersion") || !params["protocolVersion"].is_string())
        return dump_compact(rpc_error(id, kInvalidParams, "Invalid params: \"protocolVersion\" must be a string"));
      return dump_compact(rpc_result(id, initialize_result(params, version_)));
    }
    if (method == "ping") return dump_compact(rpc_result(id, Json::object()));
    if (method == "tools/list") return dump_compact(rpc_result(id, Json{{"tools", tool_list()}}));
    if (method == "tools/call") {
      const auto name = params.find("name");
      if (name == params.end() || !name->is_string())
        return dump_compact(rpc_error(id, kInvalidParams, "Invalid params: \"name\" must be a string"));
      const auto arguments_it = params.find("arguments");
      // Arguments left out count as an empty object, so it is the tool that reports what is
      // missing.
      const Json arguments = arguments_it != params.end() ? *arguments_it : Json::object();
      if (!arguments.is_object())
        return dump_compact(rpc_error(id, kInvalidParams, "Invalid params: \"arguments\" must be an object"));
      // No outcome means that no tool has this name, which is a protocol error. A tool that ran
      // and failed still has an outcome, and goes out as a result with its is_error flag.
      const auto outcome = call_tool(brain_, name->get<std::string>(), arguments);
      if (!outcome) return dump_compact(rpc_error(id, kInvalidParams, "Unknown tool: " + name->get<std::string>()));
      return dump_compact(rpc_result(id, tool_result(*outcome)));
    }
    return dump_compact(rpc_error(id, kMethodNotFound, "Method not found: " + method));
  } catch (const std::exception& e) {
    // Reading the values above is checked first; this is only for what cannot be foreseen (memory).
    return dump_compact(rpc_error(id, kInternalError, std::string("Internal error: ") + e.what()));
  }
}

}  // namespace vellicor::brain_mcp
