/*
 * Pins down what permission requests are reduced to and the JSON sent back for them. Inputs are
 * written as JSON text and parsed by a small helper, and results are compared as kind and action
 * or as compact dumps. Because dumps have sorted keys, the expected strings list members
 * alphabetically, whatever order the input used.
 */
#include "core/hooks/permission.h"

#include <gtest/gtest.h>

#include "core/base/text.h"

namespace vellicor::hooks {

using records::ApprovalKind;

namespace {

// Dereferences the parse result unchecked, so each input in the tables must be valid JSON.
Json json(std::string_view text) { return *parse_strict(text); }

TEST(PermissionDetail, FollowsTheToolTable) {
  const struct {
    const char* tool;
    const char* input;
    ApprovalKind kind;
    std::string action;
  } cases[] = {
      {"Bash", R"({"command":"ls","description":"list"})", ApprovalKind::command, "ls"},
      {"PowerShell", R"({"command":"dir"})", ApprovalKind::command, "dir"},
      {"Bash", R"({"command":5})", ApprovalKind::command, ""},
      {"Bash", R"(["command","ls"])", ApprovalKind::command, ""},
      {"Bash", "null", ApprovalKind::command, ""},
      {"Edit", R"({"file_path":"/a.txt","notebook_path":"/b.ipynb"})", ApprovalKind::file_change, "/a.txt"},
      {"Write", R"({"file_path":"/w.txt"})", ApprovalKind::file_change, "/w.txt"},
      {"MultiEdit", R"({"file_path":7,"notebook_path":"/m.ipynb"})", ApprovalKind::file_change, "/m.ipynb"},
      {"NotebookEdit", R"({"notebook_path":"/n.ipynb"})", ApprovalKind::file_change, "/n.ipynb"},
      {"Write", R"({})", ApprovalKind::file_change, ""},
      {"WebFetch", R"({"url":"https://example.org","prompt":"x"})", ApprovalKind::tool, "https://example.org"},
      {"WebFetch", R"("https://example.org")", ApprovalKind::tool, ""},
      {"AskUserQuestion", R"({"questions":[{"question":"Which?"},{"question":"Other"}]})", ApprovalKind::question,
       "Which?"},
      {"AskUserQuestion", R"({"questions":[]})", ApprovalKind::question, ""},
      {"AskUserQuestion", R"({"questions":[{"header":"h"}]})", ApprovalKind::question, ""},
      {"AskUserQuestion", R"({"questions":{"question":"Which?"}})", ApprovalKind::question, ""},
      // Names are matched exactly; everything else shows its input as sorted compact JSON.
      {"bash", R"({"command":"ls"})", ApprovalKind::tool, R"({"command":"ls"})"},
      {"mcp__brain__add_task", R"({"z":1,"a":{"y":[1,2],"b":null}})", ApprovalKind::tool,
       R"({"a":{"b":null,"y":[1,2]},"z":1})"},
      {"tool", "null", ApprovalKind::tool, "null"},
  };
  // Prints the tool and its input on failure, because several cases share a tool name.
  for (const auto& c : cases) {
    EXPECT_EQ(permission_detail(c.tool, json(c.input)), (PermissionDetail{c.kind, c.action}))
        << c.tool << " " << c.input;
  }
}

TEST(PermissionDetail, CutsLongToolInputAtACharacterBoundary) {
  // {"k":"…"} where the text's byte 2000 falls inside a three-byte character.
  for (std::size_t pad = 0; pad < 3; ++pad) {
    // The text before the value, {"k":", takes 6 bytes, so the three paddings try every alignment
    // of the three-byte characters against the limit. With pad 0, 1994 bytes remain for the value,
    // which is 664 whole characters and 2 bytes over, so 1998 bytes are kept; pad 1 keeps 1999 and
    // pad 2 exactly 2000.
    std::string value(pad, 'a');
    while (value.size() < 3000) value += "€";  // three bytes each
    const std::string full = dump_compact(Json{{"k", value}});
    const auto detail = permission_detail("Other", Json{{"k", value}});
    ASSERT_TRUE(detail.action.ends_with("…")) << pad;
    // Takes off the mark by its byte length, leaving only what came from the input.
    const std::string kept = detail.action.substr(0, detail.action.size() - std::string_view("…").size());
    EXPECT_LE(kept.size(), kToolInputBytes);
    // Together with the check above, this allows 1998 to 2000 bytes: cutting back to a boundary
    // may drop at most two bytes of a three-byte character.
    EXPECT_GT(kept.size(), kToolInputBytes - 3);
    EXPECT_EQ(full.substr(0, kept.size()), kept);
    EXPECT_TRUE(is_valid_utf8(kept)) << pad;
  }
  // Exactly 2000 bytes stays whole.
  const std::string value(2000 - std::string_view(R"({"k":""})").size(), 'x');
  // The empty wrapper {"k":""} is 8 bytes, so 1992 letters bring the dump to 2000, the largest
  // size that gets no mark.
  EXPECT_EQ(permission_detail("Other", Json{{"k", value}}).action, dump_compact(Json{{"k", value}}));
}

// Covers a question found, a question without text, earlier answers being replaced, and inputs
// that are not objects.
TEST(PermissionAnswers, MergeIntoTheToolInput) {
  const struct {
    const char* input;
    const char* updated;
  } cases[] = {
      {R"({"questions":[{"question":"Which colour?","options":[]}],"x":1})",
       R"({"answers":{"Which colour?":"blue"},"questions":[{"options":[],"question":"Which colour?"}],"x":1})"},
      {R"({"questions":[{"header":"no text"}]})",
       R"({"answers":{"answer":"blue"},"questions":[{"header":"no text"}]})"},
      {R"({"answers":{"old":"x"}})", R"({"answers":{"answer":"blue"}})"},
      {"null", R"({"answers":{"answer":"blue"}})"},
      {R"([1,2])", R"({"answers":{"answer":"blue"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump_compact(answered_input(json(c.input), "blue")), c.updated) << c.input;
}

// Compares whole strings, so a renamed, added or missing member in the envelope or the decision
// fails.
TEST(PermissionReply, HasTheExactBodies) {
  EXPECT_EQ(dump_compact(permission_reply(allow_decision())),
            R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})");
  EXPECT_EQ(
      dump_compact(permission_reply(deny_decision(kDeniedMessage))),
      R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The user denied this request in Vellicor."},"hookEventName":"PermissionRequest"}})");
  // A null tool input still yields an updatedInput object, with the answer under the fallback key
  // "answer".
  EXPECT_EQ(
      dump_compact(permission_reply(allow_decision(answered_input(Json(nullptr), "yes")))),
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"answer":"yes"}}},"hookEventName":"PermissionRequest"}})");
}

}  // namespace
}  // namespace vellicor::hooks
