#pragma once
// JSON-RPC 2.0 replies, as the MCP server writes them: one generic value per line (keys sorted).

#include <string>

#include "core/base/json.h"

namespace vellicor::brain_mcp {

// The standard error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// {"id":…,"jsonrpc":"2.0","result":…}
Json rpc_result(const Json& id, Json result);
// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}; the id is null when the request's own
// could not be read.
Json rpc_error(const Json& id, int code, std::string message);

}  // namespace vellicor::brain_mcp
