/*
 * Builds JSON-RPC 2.0 responses, a result or an error, each repeating the request's id so the
 * caller can match them.
 */
#include "tools/vellicor-brain-mcp/json_rpc.h"

namespace vellicor::brain_mcp {

Json rpc_result(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json rpc_error(const Json& id, int code, std::string message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", std::move(message)}}}};
}

}  // namespace vellicor::brain_mcp
