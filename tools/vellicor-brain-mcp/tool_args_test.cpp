#include "tools/vellicor-brain-mcp/tool_args.h"

#include <gtest/gtest.h>

#include "core/brain/text_limits.h"

namespace vellicor::brain_mcp {
namespace {

// Reads the arguments the way brain_handoff and brain_review do together, and gives the problem.
std::string problem_of(std::string_view arguments) {
  const Json json = Json::parse(arguments);
  ToolArgs args(json, {"summary", "task_id", "test", "verdict", "note"});
  (void)args.text("summary", brain::kMaxTextBytes);
  (void)args.optional_id("task_id");
  (void)args.optional_test("test");
  (void)args.choice("verdict", {"approved", "changes_requested"});
  (void)args.optional_text("note", brain::kMaxNameBytes);
  return args.problem().value_or("");
}

TEST(ToolArgsTest, FirstProblemIsReported) {
  const std::string at_cap(brain::kMaxTextBytes, 'x');
  const std::string over_cap = at_cap + "x";
  const std::string summary_at_cap = R"({"summary":")" + at_cap + R"(","verdict":"approved"})";
  const std::string summary_over_cap = R"({"summary":")" + over_cap + R"(","verdict":"approved"})";
  const std::string name_over_cap =
      R"({"summary":"s","verdict":"approved","note":")" + std::string(brain::kMaxNameBytes + 1, 'n') + R"("})";
  const std::string test_over_cap =
      R"({"summary":"s","verdict":"approved","test":{"command":"c","passed":true,"summary":")" + over_cap + R"("}})";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {summary_at_cap, ""},
      {summary_over_cap, R"(argument "summary" is longer than 16384 bytes)"},
      {name_over_cap, R"(argument "note" is longer than 256 bytes)"},
      {test_over_cap, R"(argument "test" holds a text longer than 16384 bytes)"},
      {R"({"summary":"s","verdict":"approved"})", ""},
      {R"({"summary":"s","verdict":"approved","task_id":null,"test":null,"note":null})", ""},
      {R"({"summary":"s","verdict":"approved","task_id":7,"test":{"command":"c","passed":false,"summary":""}})", ""},
      {R"([])", "the arguments must be an object"},
      {R"({"verdict":"approved"})", R"(missing argument "summary")"},
      {R"({"summary":3,"verdict":"approved"})", R"(argument "summary" must be a string)"},
      {R"({"summary":"s","verdict":"approved","extra":1})", R"(unknown argument "extra")"},
      {R"({"summary":"s","verdict":"approved","task_id":"7"})", R"(argument "task_id" must be an integer)"},
      {R"({"summary":"s","verdict":"approved","task_id":7.5})", R"(argument "task_id" must be an integer)"},
      {R"({"summary":"s","verdict":"approved","task_id":0})", R"(argument "task_id" must be at least 1)"},
      {R"({"summary":"s","verdict":"approved","task_id":18446744073709551615})",
       R"(argument "task_id" must be at least 1)"},
      {R"({"summary":"s","verdict":"fine"})", R"(argument "verdict" must be one of: approved, changes_requested)"},
      {R"({"summary":"s"})", R"(missing argument "verdict")"},
      {R"({"summary":"s","verdict":"approved","test":{"command":"c","passed":"yes","summary":""}})",
       R"(argument "test" must be an object with "command" (string), "passed" (boolean) and "summary" (string))"},
      {R"({"summary":"s","verdict":"approved","test":{"command":"c","passed":true}})",
       R"(argument "test" must be an object with "command" (string), "passed" (boolean) and "summary" (string))"},
      {R"({"summary":"s","verdict":"approved","note":false})", R"(argument "note" must be a string)"},
      {R"({"summary":1,"task_id":"x"})", R"(argument "summary" must be a string)"},
  };
  for (const auto& [arguments, problem] : cases) EXPECT_EQ(problem_of(arguments), problem) << arguments;
}

TEST(ToolArgsTest, ValuesAreReadAsGiven) {
  const Json json = Json::parse(R"({"summary":"  keep blanks ","task_id":42,"test":{"summary":"3 passed","passed":true,
                                    "command":"ctest"}})");
  ToolArgs args(json, {"summary", "task_id", "test"});
  EXPECT_EQ(args.text("summary", brain::kMaxTextBytes), "  keep blanks ");
  EXPECT_EQ(args.id("task_id"), 42);
  EXPECT_EQ(args.optional_test("test"), (brain::TestResult{"ctest", true, "3 passed"}));
  EXPECT_EQ(args.problem(), std::nullopt);
}

}  // namespace
}  // namespace vellicor::brain_mcp
