/*
 * Drives the MCP server in-process, line by line, over a real brain database in a scratch
 * directory. The fixture fills the database through the app's side of the brain, then opens the
 * agent's side on the same file and puts the server on top. The tests pass raw JSON text to the
 * server and compare the reply text or its parsed form. Where whole replies are compared as text,
 * the sorted keys and compact form are checked along with the content.
 */
#include "tools/vellicor-brain-mcp/mcp_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "core/brain/brain.h"
#include "core/brain/text_limits.h"
#include "core/testing/kit.h"

namespace vellicor::brain_mcp {
namespace {

using ::testing::ElementsAre;

// The order of the members matters: db_ is built from dir_, and server_ keeps a reference to the
// brain that agent_ owns, so server_ is declared last and destroyed first.
class McpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto app = brain::Brain::open(db_);
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE((*app)->upsert_project("shop", "Shop", "/src/shop"));
    ASSERT_TRUE((*app)->upsert_project("other", "Other", "/src/other"));
    // This task lives in a project other than the agent's. Its id is kept so that a test can try
    // to claim a task that exists but is out of the agent's reach.
    auto task = (*app)->add_task("other", "Elsewhere", "", brain::AuthorIdentity{"you", "user", "ui"});
    ASSERT_TRUE(task.has_value());
    other_task_ = task->id;
    // The identity given here is what the tools record as the author; no test passes it in a
    // request.
    auto agent = brain::AgentBrain::open(db_, "shop", brain::AuthorIdentity{"alice", "claude", "s1"});
    ASSERT_TRUE(agent.has_value());
    agent_ = std::move(*agent);
    // The server can only be built once agent_ is set, hence the optional that is filled here.
    server_.emplace(*agent_, "1.2.3");
  }

  std::string reply(std::string_view line) { return server_->handle_line(line).value_or("(no reply)"); }
  Json reply_json(std::string_view line) { return Json::parse(reply(line)); }

  testing::ScratchDir dir_;
  std::filesystem::path db_ = dir_.path() / "brain.sqlite";
  std::int64_t other_task_ = 0;
  std::unique_ptr<brain::AgentBrain> agent_;
  std::optional<McpServer> server_;
};

TEST_F(McpServerTest, InitializeAnswersTheAskedVersionWhenKnownElseTheNewest) {
  EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                  R"("capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18",)"
            R"("serverInfo":{"name":"vellicor","version":"1.2.3"}}})");
  // Each pair holds the version asked for and the one answered. The last two are unknown to the
  // server, one of them empty, and both fall back to the newest.
  const std::pair<std::string, std::string> versions[] = {{"2024-11-05", "2024-11-05"},
                                                          {"2025-03-26", "2025-03-26"},
                                                          {"2025-11-25", "2025-11-25"},
                                                          {"2099-01-01", "2025-11-25"},
                                                          {"", "2025-11-25"}};
  for (const auto& [asked, answered] : versions) {
    const Json answer = reply_json(R"({"jsonrpc":"2.0","id":"x","method":"initialize","params":{"protocolVersion":")" +
                                   asked + R"("}})");
    EXPECT_EQ(answer["result"]["protocolVersion"], answered) << asked;
  }
}

// The schema checks matter to clients that build calls from them: each schema refuses extra
// properties, and a name listed as required must also be described under "properties".
TEST_F(McpServerTest, ToolsListGivesTheFiveToolsWithObjectSchemas) {
  const Json answer = reply_json(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  std::vector<std::string> names;
  for (const auto& tool : answer["result"]["tools"]) {
    names.push_back(tool["name"]);
    EXPECT_FALSE(tool["description"].get<std::string>().empty());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
    for (const auto& required : tool["inputSchema"]["required"])
      EXPECT_TRUE(tool["inputSchema"]["properties"].contains(required)) << tool["name"] << " " << required;
  }
  // ElementsAre compares the order too, so adding, renaming or moving a tool fails here.
  EXPECT_THAT(names, ElementsAre("brain_context", "brain_claim_task", "brain_post", "brain_handoff", "brain_review"));
}

// Each case pairs a line with the start of its reply. The parse error cases stop before the
// detail, which leaves the parser's wording open; most other cases run on through the id, which
// shows whether the request's own id or null came back.
TEST_F(McpServerTest, BadInputGetsItsErrorAndTheServerGoesOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", R"({"error":{"code":-32700,"message":"Parse error: )"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","id":2})", R"({"error":{"code":-32700,"message":"Parse error: )"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"Invalid Request: a message must be a JSON object"},"id":null,)"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid Request: the id must be a string or an integer"},"id":null,)"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid Request: the id must be a string or an integer"},"id":null,)"},
      {R"({"id":3,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\""},"id":3,)"},
      {R"({"jsonrpc":"2.0","id":4,"method":7})",
       R"({"error":{"code":-32600,"message":"Invalid Request: \"method\" must be a string"},"id":4,)"},
      {R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":5,)"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":[]})",
       R"({"error":{"code":-32602,"message":"Invalid params: \"params\" must be an object"},"id":6,)"},
      {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})",
       R"({"error":{"code":-32602,"message":"Invalid params: \"protocolVersion\" must be a string"},"id":7,)"},
      {R"({"jsonrpc":"2.0","id":"eight","method":"tools/call","params":{"arguments":{}}})",
       R"({"error":{"code":-32602,"message":"Invalid params: \"name\" must be a string"},"id":"eight",)"},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"brain_delete_everything"}})",
       R"({"error":{"code":-32602,"message":"Unknown tool: brain_delete_everything"},"id":9,)"},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"brain_context","arguments":"{}"}})",
       R"({"error":{"code":-32602,"message":"Invalid params: \"arguments\" must be an object"},"id":10,)"},
      // Notifications and responses are never answered, whatever they hold.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "(no reply)"},
      {R"({"jsonrpc":"2.0","method":"notifications/whatever","params":[1]})", "(no reply)"},
      {R"({"jsonrpc":"2.0","id":11,"result":{}})", "(no reply)"},
      {"   ", "(no reply)"},
  };
  for (const auto& [line, start] : cases) {
    // Only as many characters as the expected start has are compared. A reply shorter than that
    // comes out whole from substr and fails the comparison.
    EXPECT_EQ(reply(line).substr(0, start.size()), start) << line;
    // A ping after each case shows that the bad line left nothing behind that changes the next
    // answer.
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":99,"method":"ping"})"), R"({"id":99,"jsonrpc":"2.0","result":{}})");
  }
}

TEST_F(McpServerTest, AnswersAPingCarryingAnArrayOf300000EmptyObjects) {
  // About 0.9 MB, well under the line cap: read in time linear in its length.
  std::string objects = "[";
  // Each round adds three bytes, so the text grows to 900,001 with the opening bracket. The last
  // comma is then overwritten by the closing bracket, which keeps the array valid without a
  // special case in the loop.
  for (int i = 0; i < 300'000; ++i) objects += "{},";
  objects.back() = ']';
  const std::string line = R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"objects":)" + objects + "}}";
  // The time is printed, not checked, so a slow machine cannot fail the test. With its envelope
  // the line has 900,063 bytes, printed as 878 KiB.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(reply(line), R"({"id":7,"jsonrpc":"2.0","result":{}})");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  std::cout << "a ping line of " << line.size() / 1024 << " KiB was answered in " << took.count() << " ms\n";
}

// The expected texts are written as they stand inside a JSON string, so their quotes carry a
// backslash. The body in the length case is one byte over the limit. The task of the other project
// is reported as not found, just like one that does not exist, and "project" is refused as an
// argument, so a call cannot leave the agent's own project.
TEST_F(McpServerTest, ToolFailuresAreResultsWithIsError) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name":"brain_claim_task","arguments":{}})", R"(missing argument \"task_id\")"},
      {R"({"name":"brain_claim_task","arguments":{"task_id":"12"}})", R"(argument \"task_id\" must be an integer)"},
      {R"({"name":"brain_claim_task","arguments":{"task_id":)" + std::to_string(other_task_) + "}}",
       "task " + std::to_string(other_task_) + " not found"},
      {R"({"name":"brain_post","arguments":{"kind":"rumour","body":"x"}})",
       R"(argument \"kind\" must be one of: finding, decision, note)"},
      {R"({"name":"brain_post","arguments":{"kind":"note","body":")" + std::string(brain::kMaxTextBytes + 1, 'b') +
           R"("}})",
       R"(argument \"body\" is longer than 16384 bytes)"},
      {R"({"name":"brain_review","arguments":{"handoff_id":5,"verdict":"approved"}})", "handoff 5 not found"},
      {R"({"name":"brain_context","arguments":{"project":"other"}})", R"(unknown argument \"project\")"},
  };
  for (const auto& [params, text] : cases) {
    // The whole reply is compared, so an "error" member in place of a result, or any extra content
    // item, would fail.
    EXPECT_EQ(reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}"),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + text +
                  R"(","type":"text"}],)"
                  R"("isError":true}})")
        << params;
  }
}

// The tool's record travels as text inside the result, so it takes a second parse to reach its
// fields. The call names neither author, session nor project: those three come from the way SetUp
// opened the agent's brain.
TEST_F(McpServerTest, ToolResultsCarryTheRecordAsJsonText) {
  const Json answer = reply_json(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"brain_post",)"
                                 R"("arguments":{"kind":"decision","body":"Use WAL."}}})");
  EXPECT_EQ(answer["result"]["isError"], false);
  const Json note = Json::parse(answer["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(note["author"], "alice (claude)");
  EXPECT_EQ(note["author_session"], "s1");
  EXPECT_EQ(note["body"], "Use WAL.");
  EXPECT_EQ(note["project_id"], "shop");
}

}  // namespace
}  // namespace vellicor::brain_mcp
