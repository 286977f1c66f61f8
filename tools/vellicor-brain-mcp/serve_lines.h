#pragma once
// The server's loop over its standard streams: a line in, at most one line out, until the input
// ends or the output can no longer be written.

#include "tools/vellicor-brain-mcp/mcp_server.h"

namespace vellicor::brain_mcp {

// Lines longer than 4 MiB are cut while read and answered with a parse error, never parsed.
void serve_lines(int in_fd, int out_fd, McpServer& server);

}  // namespace vellicor::brain_mcp
