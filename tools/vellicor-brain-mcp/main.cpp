// vellicor-brain-mcp: the brain MCP server every agent starts, and Codex's notify program.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/brain/agent_brain.h"
#include "tools/vellicor-brain-mcp/mcp_server.h"
#include "tools/vellicor-brain-mcp/notify.h"
#include "tools/vellicor-brain-mcp/options.h"
#include "tools/vellicor-brain-mcp/serve_lines.h"

namespace brain = vellicor::brain;
using vellicor::brain_mcp::McpServer;
using vellicor::brain_mcp::NoticePost;
using vellicor::brain_mcp::NotifyOptions;
using vellicor::brain_mcp::parse_options;
using vellicor::brain_mcp::post_notice;
using vellicor::brain_mcp::serve_lines;
using vellicor::brain_mcp::ServeOptions;

namespace {

constexpr const char* kUsage =
    "usage: vellicor-brain-mcp --db <brain.sqlite> --project <id> --session <id> --agent <name> --provider <name>\n"
    "       vellicor-brain-mcp --notify <notice address> <payload>\n";

// Codex waits for its notify program, so this never fails: whatever happens, the exit code is 0.
int notify(const NotifyOptions& options) {
  try {
    NoticePost post{options.address, options.payload, std::nullopt};
    if (const char* token = std::getenv("VELLICOR_HOOK_TOKEN")) post.token = token;
    (void)post_notice(post);
  } catch (...) {
    // Out of memory, say: the notice is lost, the promise kept.
  }
  return 0;
}

int serve(const ServeOptions& options) {
  auto brain = brain::AgentBrain::open(options.db, options.project,
                                       brain::AuthorIdentity{options.agent, options.provider, options.session});
  if (!brain) {
    std::fprintf(stderr, "vellicor-brain-mcp: cannot use the brain %s: %s\n", options.db.c_str(),
                 brain.error().message().c_str());
    return 1;
  }
  McpServer server(**brain, VELLICOR_VERSION);
  serve_lines(STDIN_FILENO, STDOUT_FILENO, server);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that goes away must end the loop through a failed write, not kill us mid-transaction.
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = parse_options(args);
  if (!options) {
    if (!args.empty() && args[0] == "--notify") return 0;
    std::fprintf(stderr, "vellicor-brain-mcp: %s\n%s", options.error().c_str(), kUsage);
    return 2;
  }
  if (const auto* notify_options = std::get_if<NotifyOptions>(&*options)) return notify(*notify_options);
  return serve(std::get<ServeOptions>(*options));
}
