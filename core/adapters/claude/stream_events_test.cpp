/*
 * Feeds single lines to handle_claude_event and compares both things it produces: the rows left in
 * the log and the returned status. A table holds the cases, from input that is not JSON through
 * the assistant, user, system and result events, with odd or missing fields among them. Each case
 * gets its own log, which rows_of reads back into plain values that can be compared. The last test
 * fixes the exact text that claude_input_line writes.
 */
#include "core/adapters/claude/stream_events.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

namespace vellicor::claude {

using output::OutputLog;
using records::OutputKind;
using records::SessionStatus;

namespace {

// Keeps just the two parts of a log entry the cases care about; the defaulted comparison is what
// lets whole vectors of rows be compared.
struct Row {
  OutputKind kind;
  std::string text;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this through Row's namespace and uses it to print readable rows when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) { return out << name_of(row.kind) << ": " << row.text; }

std::vector<Row> rows_of(const OutputLog& log) {
  std::vector<Row> rows;
  // The id must match the one the test passes to handle_claude_event, and 1000 is far above the
  // row count of the cases.
  for (const auto& entry : log.read("s1", 0, 1000).rows) rows.push_back({entry.kind, entry.text});
  return rows;
}

// At 305 characters this is well over the 160 allowed for a dumped input, so a row that shows it
// whole proves that commands are not cut.
const std::string kLongCommand = "echo " + std::string(300, 'x');

TEST(HandleClaudeEvent, RowsAndStatuses) {
  using K = OutputKind;
  using S = SessionStatus;
  struct Case {
    const char* name;
    std::string line;
    std::vector<Row> rows;
    // An empty optional means the event says nothing about the status, which differs from
    // reporting idle.
    std::optional<SessionStatus> status;
  };
  // Dumped JSON has its keys in sorted order, whatever order the input had, so the expected texts
  // put "command" before "file_path" and "subtype" before "type". The limits cover the detail
  // without the arrow and name in front, and the ellipsis comes on top. For the Grep case the
  // opening {"pattern":" takes 12 of the 160 characters, leaving 148 of the 200 p's. For
  // permission_denied the opening takes 39 of 300, leaving 261 t's. These texts are ASCII, so
  // substr on bytes matches a cut by characters.
  const Case cases[] = {
      {"not JSON", "hello", {{K::agent, "hello"}}, std::nullopt},
      {"not JSON, kept whole", "  half {json  ", {{K::agent, "  half {json  "}}, std::nullopt},
      {"blank line", " \t ", {}, std::nullopt},
      {"empty line", "", {}, std::nullopt},
      {"no type", R"({"message":{}})", {}, std::nullopt},
      {"type not a string", R"({"type":3})", {}, std::nullopt},
      {"not an object", "[1]", {}, std::nullopt},
      {"unknown type", R"({"type":"stream_event"})", {}, std::nullopt},
      {"assistant text lines",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"a\r\n\nb\n"}]}})",
       {{K::agent, "a"}, {K::agent, ""}, {K::agent, "b"}},
       S::running},
      {"assistant empty text",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":""}]}})",
       {},
       S::running},
      {"assistant without content", R"({"type":"assistant","message":{}})", {}, S::running},
      {"assistant skips odd items",
       R"({"type":"assistant","message":{"content":[7,{"text":"x"},{"type":"thinking","thinking":"y"},{"type":"text","text":"z"}]}})",
       {{K::agent, "z"}},
       S::running},
      {"tool_use with a command, not cut",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":")" +
           kLongCommand + R"(","description":"d"}}]}})",
       {{K::tool, "→ Bash  " + kLongCommand}},
       S::running},
      {"tool_use with a file path",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Edit","input":{"file_path":"/r/a.cpp","old_string":"x"}}]}})",
       {{K::tool, "→ Edit  /r/a.cpp"}},
       S::running},
      {"tool_use with a numeric command shows the input",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"file_path":"/r/a","command":5}}]}})",
       {{K::tool, R"(→ Bash  {"command":5,"file_path":"/r/a"})"}},
       S::running},
      {"tool_use without name or input",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use"}]}})",
       {{K::tool, "→ tool  null"}},
       S::running},
      {"tool_use with a long input is cut to 160 characters",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Grep","input":{"pattern":")" +
           std::string(200, 'p') + R"("}}]}})",
       {{K::tool, "→ Grep  " + (R"({"pattern":")" + std::string(200, 'p')).substr(0, 160) + "…"}},
       S::running},
      {"tool_result text",
       R"({"type":"user","message":{"content":[{"type":"tool_result","content":"line one\r\nline two","is_error":false}]}})",
       {{K::tool, "← line one"}},
       std::nullopt},
      {"tool_result parts joined",
       R"({"type":"user","message":{"content":[{"type":"tool_result","content":[{"type":"text","text":"x"},{"type":"image"},{"text":"y"}]}]}})",
       {{K::tool, "← x y"}},
       std::nullopt},
      {"tool_result error",
       R"({"type":"user","message":{"content":[{"type":"tool_result","content":"denied","is_error":true}]}})",
       {{K::error, "← denied"}},
       std::nullopt},
      {"tool_result with is_error as text",
       R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok","is_error":"true"}]}})",
       {{K::tool, "← ok"}},
       std::nullopt},
      {"tool_result without content",
       R"({"type":"user","message":{"content":[{"type":"tool_result"},{"type":"text","text":"not shown"}]}})",
       {{K::tool, "← "}},
       std::nullopt},
      {"tool_result cut to 200 characters",
       R"({"type":"user","message":{"content":[{"type":"tool_result","content":")" + std::string(250, 'r') + R"("}]}})",
       {{K::tool, "← " + std::string(200, 'r') + "…"}},
       std::nullopt},
      {"system init",
       R"({"type":"system","subtype":"init","model":"claude-x"})",
       {{K::system, "Session ready claude-x"}},
       std::nullopt},
      {"system init without model",
       R"({"type":"system","subtype":"init"})",
       {{K::system, "Session ready"}},
       std::nullopt},
      {"system warning",
       R"({"type":"system","subtype":"warning","text":"slow"})",
       {{K::system, R"({"subtype":"warning","text":"slow","type":"system"})"}},
       std::nullopt},
      {"system permission_denied, cut to 300 characters",
       R"({"type":"system","subtype":"permission_denied","tool":")" + std::string(400, 't') + R"("})",
       {{K::system, (R"({"subtype":"permission_denied","tool":")" + std::string(400, 't')).substr(0, 300) + "…"}},
       std::nullopt},
      {"system other", R"({"type":"system","subtype":"compact_boundary"})", {}, std::nullopt},
      {"result",
       R"({"type":"result","is_error":false,"result":"done"})",
       {{K::system, "Turn finished. Waiting for you."}},
       S::idle},
      {"result error",
       R"({"type":"result","is_error":true,"result":"API error"})",
       {{K::error, "API error"}, {K::system, "Turn finished. Waiting for you."}},
       S::idle},
      {"result error without text",
       R"({"type":"result","is_error":true})",
       {{K::error, "turn failed"}, {K::system, "Turn finished. Waiting for you."}},
       S::idle},
  };
  for (const auto& c : cases) {
    // A log per case keeps one case's rows out of the next comparison, as they all use the same
    // session id.
    OutputLog log(std::nullopt, 1000);
    // This call fills the log, so it has to come before the rows are read; the case name tells
    // failures apart.
    EXPECT_EQ(handle_claude_event(c.line, "s1", log), c.status) << c.name;
    EXPECT_EQ(rows_of(log), c.rows) << c.name;
  }
}

TEST(ClaudeInputLine, CompactWithSortedKeys) {
  // The quotes and the newline come out escaped, which keeps the message on a single line, and the
  // keys are sorted at each level: "content" before "role", "message" before "type".
  EXPECT_EQ(claude_input_line("fix \"it\"\nplease"),
            R"({"message":{"content":[{"text":"fix \"it\"\nplease","type":"text"}],"role":"user"},"type":"user"})");
}

}  // namespace
}  // namespace vellicor::claude
