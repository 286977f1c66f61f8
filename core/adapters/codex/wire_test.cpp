/*
 * Pins the wire format from both sides: exact text for what is written, and typed values for what
 * is read. The expected strings are compared byte for byte, so a change in spacing or member order
 * fails here.
 */
#include "core/adapters/codex/wire.h"

#include <gtest/gtest.h>

namespace vellicor::codex {
namespace {

// The params are given with "zeta" before "alpha" and "b" before "a", so the expected text shows
// sorting at the nested level too.
TEST(CodexWire, WritesFourShapesCompactWithSortedKeys) {
  EXPECT_EQ(render_request(2, "thread/start", Json{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}}),
            R"({"id":2,"method":"thread/start","params":{"alpha":{"a":1,"b":2},"zeta":1}})");
  EXPECT_EQ(render_notification("initialized", Json::object()), R"({"method":"initialized","params":{}})");
  EXPECT_EQ(render_response("req-1", Json{{"decision", "accept"}}), R"({"id":"req-1","result":{"decision":"accept"}})");
  EXPECT_EQ(render_error_response(7, -32601, "not supported by Vellicor"),
            R"({"error":{"code":-32601,"message":"not supported by Vellicor"},"id":7})");
}

// Each row pairs a line with its full expected value, so the variant's type and contents are
// compared together. The rows with a null id, a null error and no result cover the difference
// between a member that is null and one that is absent.
TEST(CodexWire, ClassifiesLinesByTheirMembers) {
  const struct {
    const char* line;
    CodexLine expected;
  } cases[] = {
      {R"({"method":"turn/started","params":{"turn":{"id":"t"}}})",
       CodexNotification{"turn/started", Json{{"turn", {{"id", "t"}}}}}},
      {R"({"method":"turn/completed"})", CodexNotification{"turn/completed", Json()}},
      {R"({"id":"abc","method":"item/tool/requestUserInput","params":{}})",
       CodexRequest{"item/tool/requestUserInput", "abc", Json::object()}},
      {R"({"id":null,"method":"x"})", CodexRequest{"x", Json(), Json()}},
      {R"({"id":3,"result":{"ok":true}})", CodexResponse{3, false, Json{{"ok", true}}}},
      {R"({"id":3})", CodexResponse{3, false, Json()}},
      {R"({"id":3,"error":null,"result":1})", CodexResponse{3, true, Json()}},
      {R"({"id":4,"error":{"code":1,"message":"boom"}})",
       CodexResponse{4, true, Json{{"code", 1}, {"message", "boom"}}}},
      {R"({"id":5,"method":5})", CodexResponse{5, false, Json()}},  // a method that is no string: a response
      {"plain text", std::monostate{}},
      {"[1,2]", std::monostate{}},
      {R"({"result":1})", std::monostate{}},
      {R"({"id":1,"id":2})", std::monostate{}},  // duplicate keys are refused
  };
  // Prints the input line on failure, since the loop would otherwise not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(classify_line(c.line), c.expected) << c.line;
}

TEST(CodexWire, RequestKeyIsCompactJson) {
  EXPECT_EQ(request_key(7), "7");
  EXPECT_EQ(request_key("abc"), "\"abc\"");
}

}  // namespace
}  // namespace vellicor::codex
