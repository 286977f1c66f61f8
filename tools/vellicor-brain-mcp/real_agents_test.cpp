// The real agent programs from npm (scripts/agent-peers, named by VELLICOR_AGENT_PEERS_BIN) start
// the brain MCP server offline and finish the MCP handshake before they try to reach a model.
// Each configuration also names a second server, "broken", whose brain file does not exist: the
// agents must report that one as failed, so "connected" and "ready" below mean something.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/adapters/adapter.h"
#include "core/brain/brain.h"
#include "core/testing/kit.h"
#include "tools/vellicor-brain-mcp/test_mcp_client.h"

namespace vellicor::brain_mcp {

using records::SessionSpec;

namespace {

using namespace std::chrono_literals;
using adapters::agent_guidance;
using adapters::brain_mcp_args;
using testing::LineProcess;

// Both an unset or empty variable and a missing program give nullopt, so a test skips with the
// same message in either case. The existence check follows symbolic links, so a link whose target
// is gone counts as missing.
std::optional<std::filesystem::path> peer(const char* name) {
  const char* bin = std::getenv("VELLICOR_AGENT_PEERS_BIN");
  if (bin == nullptr || *bin == '\0') return std::nullopt;
  const auto program = std::filesystem::path(bin) / name;
  if (!std::filesystem::exists(program)) return std::nullopt;
  return program;
}

// This is a macro because GTEST_SKIP returns from the function it stands in: inside a helper it
// would leave only the helper, and the test would go on with an empty `var`. `name` must be a
// string literal, since it is joined to the literals around it.
#define REQUIRE_PEER(var, name)                                                                            \
  const auto var = peer(name);                                                                             \
  if (!var) {                                                                                              \
    GTEST_SKIP() << "the real " name                                                                       \
                    " is not installed: run scripts/agent-peers and export "                               \
                    "VELLICOR_AGENT_PEERS_BIN (./test does both); npm may have been unable to install it"; \
  }

class RealAgentsTest : public ::testing::Test {
 protected:
  // The project must exist before an agent starts, because the sessions made by `server` belong to
  // "shop". `app` is a local, so it is gone before the test body runs. A failed ASSERT here keeps
  // the body from running at all.
  void SetUp() override {
    auto app = brain::Brain::open(db_);
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE((*app)->upsert_project("shop", "Shop", (dir_ / "repo").string()));
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "repo");
  }

  // The server entries as the app writes them: the program and the ten arguments of brain_mcp_args.
  Json server(const std::filesystem::path& db, const std::string& provider) const {
    // The "vellicor" and "broken" entries of a test carry the same session and differ only in the
    // database path, so a different status can only come from the brain file.
    SessionSpec spec;
    spec.id = "a1b2c3d4e5f6";
    spec.name = "Fix login";
    spec.provider = provider;
    spec.project_id = "shop";
    return Json{{"command", VELLICOR_BRAIN_MCP}, {"args", brain_mcp_args(db, spec)}};
  }

  // The environment of an agent in a profile of its own, without any provider credentials.
  os::Environment agent_env() const {
    // Starting from the current environment keeps settings such as PATH. HOME then moves to the
    // scratch directory, so that settings in the developer's own home do not decide the result.
    auto env = os::Environment::current();
    for (const char* name :
         {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "OPENAI_API_KEY", "CODEX_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN"})
      env.remove(name);
    env.set("HOME", (dir_ / "home").string());
    return env;
  }

  // Must stay declared before the two paths below: members are initialised in the order of
  // declaration, and both paths are built from it.
  vellicor::testing::ScratchDir dir_;
  std::filesystem::path db_ = dir_ / "brain.sqlite";
  // The directory "missing" is not created by the fixture, so even the parent of this file is
  // absent.
  std::filesystem::path missing_db_ = dir_ / "missing" / "brain.sqlite";
};

// Starts the agent for a single prompt and judges it by the first JSON object it prints, which
// lists the servers with their status and the tools on offer. The model's answer is not looked at.
TEST_F(RealAgentsTest, ClaudeListsTheServerAsConnectedInItsInitLine) {
  REQUIRE_PEER(claude, "claude");
  Json vellicor = server(db_, "claude");
  vellicor["type"] = "stdio";
  Json broken = server(missing_db_, "claude");
  broken["type"] = "stdio";
  const auto mcp_json = dir_ / "mcp.json";
  vellicor::testing::write_file(mcp_json,
                                dump_pretty(Json{{"mcpServers", {{"vellicor", vellicor}, {"broken", broken}}}}));

  auto env = agent_env();
  env.set("CLAUDE_CONFIG_DIR", (dir_ / "claude-config").string());
  // The strict flag limits the agent to the servers in mcp.json. The "--" ends the options:
  // --allowedTools takes a list of values and could otherwise take the prompt as one more.
  auto process =
      LineProcess::start(claude->string(),
                         {"-p", "--output-format", "stream-json", "--verbose", "--mcp-config", mcp_json.string(),
                          "--strict-mcp-config", "--allowedTools", "mcp__vellicor__*", "--", "Say hello."},
                         env, (dir_ / "repo").string());
  ASSERT_TRUE(process.has_value()) << process.error();
  // The prompt is already an argument, so the input ends at once and the agent has nothing to wait
  // for there.
  process->close_input();
  const auto init = process->read_json(90s);
  ASSERT_TRUE(init.has_value()) << "no init line; standard error: " << process->error_output();
  // The exit code is ignored, since a run without credentials may well end in failure. Only the
  // init line read above counts.
  process->finish(30s);
  ASSERT_EQ((*init)["type"], "system") << dump_compact(*init);
  ASSERT_EQ((*init)["subtype"], "init") << dump_compact(*init);

  // Looking up a server the agent did not list gives an empty string, so the expectation fails
  // with a readable message.
  std::map<std::string, std::string> status;
  for (const auto& entry : (*init)["mcp_servers"]) status[entry["name"]] = entry["status"];
  EXPECT_EQ(status["vellicor"], "connected") << dump_compact((*init)["mcp_servers"]);
  EXPECT_EQ(status["broken"], "failed") << dump_compact((*init)["mcp_servers"]);
  std::vector<std::string> tools;
  for (const auto& tool : (*init)["tools"]) tools.push_back(tool);
  // A superset, because the agent lists its own tools as well. The middle part of each name is the
  // key "vellicor" from mcp.json.
  EXPECT_THAT(tools, ::testing::IsSupersetOf({"mcp__vellicor__brain_context", "mcp__vellicor__brain_claim_task",
                                              "mcp__vellicor__brain_post", "mcp__vellicor__brain_handoff",
                                              "mcp__vellicor__brain_review"}));
}

// Talks to the app-server in its required order: the "initialize" request, the "initialized"
// notification, then a thread whose configuration names both servers. Their start is then followed
// through notifications.
TEST_F(RealAgentsTest, CodexAppServerReportsTheServerReady) {
  REQUIRE_PEER(codex, "codex");
  auto env = agent_env();
  std::filesystem::create_directories(dir_ / "codex-home");
  env.set("CODEX_HOME", (dir_ / "codex-home").string());
  auto process = LineProcess::start(codex->string(), {"app-server"}, env, (dir_ / "repo").string());
  ASSERT_TRUE(process.has_value()) << process.error();

  ASSERT_TRUE(process->send(dump_compact(
      Json{{"id", 1},
           {"method", "initialize"},
           {"params", {{"clientInfo", {{"name", "vellicor"}, {"title", "Vellicor"}, {"version", "0.1.0"}}}}}})));
  ASSERT_TRUE(process->send(R"({"method":"initialized","params":{}})"));
  // The servers travel in the thread's own configuration, so the new CODEX_HOME needs no
  // configuration file.
  const Json thread_params = {
      {"approvalPolicy", "on-request"},
      {"config", {{"mcp_servers", {{"vellicor", server(db_, "codex")}, {"broken", server(missing_db_, "codex")}}}}},
      {"cwd", (dir_ / "repo").string()},
      {"developerInstructions", agent_guidance()},
      {"sandbox", "workspace-write"},
      {"serviceName", "vellicor"}};
  ASSERT_TRUE(process->send(dump_compact(Json{{"id", 2}, {"method", "thread/start"}, {"params", thread_params}})));

  // Each server reports "starting" first, then how its start ended.
  std::map<std::string, std::string> final_status;
  // One deadline covers the whole exchange, so a stream of unrelated messages cannot prolong the
  // wait.
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (final_status.size() < 2 && std::chrono::steady_clock::now() < until) {
    const auto message = process->read_json(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    if (!message) break;
    // The reply to "thread/start" may arrive between the status notifications. An error in it
    // fails the test at once with its text, instead of after the full 90 seconds.
    if (message->contains("id") && (*message)["id"] == 2) {
      ASSERT_FALSE(message->contains("error")) << dump_compact(*message);
    }
    if (message->value("method", "") != "mcpServer/startupStatus/updated") continue;
    const Json& params = (*message)["params"];
    // Counts distinct servers: after "ready" for vellicor the map holds one entry, and "failed"
    // for broken makes it two, which ends the loop.
    if (params["status"] != "starting") final_status[params["name"]] = params["status"];
  }
  // Ending the program first lets the message below include what it wrote to standard error while
  // stopping.
  process->finish(10s);
  EXPECT_EQ(final_status["vellicor"], "ready") << "standard error: " << process->error_output();
  EXPECT_EQ(final_status["broken"], "failed");
}

}  // namespace
}  // namespace vellicor::brain_mcp
