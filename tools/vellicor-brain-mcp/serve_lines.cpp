#include "tools/vellicor-brain-mcp/serve_lines.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/base/lines.h"
#include "core/base/unique_fd.h"
#include "tools/vellicor-brain-mcp/json_rpc.h"

namespace vellicor::brain_mcp {

namespace {

// The line without its line feed and a carriage return before it.
std::string_view strip_line_end(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return raw;
}

bool answer(int out_fd, McpServer& server, std::string_view raw_line, bool cut) {
  // A cut line is not the client's message, whatever its first 4 MiB hold: it is never parsed.
  auto reply =
      cut ? std::optional(dump_compact(rpc_error(nullptr, kParseError, "Parse error: the line is longer than 4 MiB")))
          : server.handle_line(strip_line_end(raw_line));
  if (!reply) return true;
  reply->push_back('\n');
  return write_all(out_fd, *reply).has_value();
}

}  // namespace

void serve_lines(int in_fd, int out_fd, McpServer& server) {
  LineSplitter splitter;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view input(buffer, static_cast<std::size_t>(n));
    while (auto line = splitter.take_line(input)) {
      if (!answer(out_fd, server, *line, splitter.last_was_cut())) return;
    }
  }
  if (auto last = splitter.finish()) answer(out_fd, server, *last, splitter.last_was_cut());
}

}  // namespace vellicor::brain_mcp
