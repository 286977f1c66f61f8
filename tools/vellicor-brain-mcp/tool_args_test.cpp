/*
 * Checks argument reading and schema building against one shared set of declarations that covers
 * every kind, both required and optional. A table of JSON texts goes through `problem_of`, which
 * reads all arguments and gives the resulting sentence. The other tests look at the values read,
 * at the exceptions for a tool's own mistakes, and at the schema. The order of `kArgs` matters:
 * the expected problems and the "required" list both depend on it.
 */
#include "tools/vellicor-brain-mcp/tool_args.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/brain/text_limits.h"

namespace vellicor::brain_mcp {
namespace {

// Needs static storage, since `kArgs` below is a constant that holds a view of this array.
constexpr std::string_view kVerdicts[] = {"approved", "changes_requested"};

// Arguments the way brain_handoff and brain_review declare them together.
constexpr ToolArg kArgs[] = {
    {"summary", ArgKind::text, true, "What was done.", brain::kMaxTextBytes},
    {"task_id", ArgKind::id, false, "The task."},
    {"test", ArgKind::test, false, "The test."},
    {"verdict", ArgKind::choice, true, "", 0, kVerdicts},
    {"note", ArgKind::text, false, "A note.", brain::kMaxNameBytes},
};

// Reads every argument in the order declared, and gives the problem.
std::string problem_of(std::string_view arguments) {
  // Kept in a variable because `ToolArgs` only refers to it; a temporary would be gone before the
  // first read.
  const Json json = Json::parse(arguments);
  ToolArgs args(json, kArgs);
  (void)args.text("summary");
  (void)args.id("task_id");
  (void)args.test("test");
  (void)args.choice("verdict");
  (void)args.text("note");
  // An empty string stands for no problem, which is how the table below marks its accepted cases.
  return args.problem().value_or("");
}

TEST(ToolArgsTest, FirstProblemIsReported) {
  // The pair sits on both sides of the limit: 16384 bytes must pass and 16385 must fail.
  const std::string at_cap(brain::kMaxTextBytes, 'x');
  const std::string over_cap = at_cap + "x";
  const std::string summary_at_cap = R"({"summary":")" + at_cap + R"(","verdict":"approved"})";
  const std::string summary_over_cap = R"({"summary":")" + over_cap + R"(","verdict":"approved"})";
  // One byte over the limit for names, so 257 bytes against the 256 that the message states.
  const std::string name_over_cap =
      R"({"summary":"s","verdict":"approved","note":")" + std::string(brain::kMaxNameBytes + 1, 'n') + R"("})";
  const std::string test_over_cap =
      R"({"summary":"s","verdict":"approved","test":{"command":"c","passed":true,"summary":")" + over_cap + R"("}})";
  // The table holds views, so the long texts above must be named variables that live until the
  // loop is done. The last case has three faults: a summary that is a number, a task_id that is a
  // string and no verdict. Only the summary is reported, because it is read first.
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
  // The arguments are printed with a failure, since the loop gives no other hint of which case it
  // was.
  for (const auto& [arguments, problem] : cases) EXPECT_EQ(problem_of(arguments), problem) << arguments;
}

// Blanks around a text survive, and the members of "test" stand in another order than the record's
// fields, which shows that they are found by name.
TEST(ToolArgsTest, ValuesAreReadAsGiven) {
  const Json json = Json::parse(R"({"summary":"  keep blanks ","task_id":42,"test":{"summary":"3 passed","passed":true,
                                    "command":"ctest"},"verdict":"changes_requested"})");
  ToolArgs args(json, kArgs);
  EXPECT_EQ(args.text("summary"), "  keep blanks ");
  EXPECT_EQ(args.id("task_id"), 42);
  EXPECT_EQ(args.test("test"), (brain::TestResult{"ctest", true, "3 passed"}));
  EXPECT_EQ(args.choice("verdict"), "changes_requested");
  // An optional argument left out gives nullopt without a problem, as the next line confirms.
  EXPECT_EQ(args.text("note"), std::nullopt);
  EXPECT_EQ(args.problem(), std::nullopt);
}

// A tool that reads what it did not declare, or as another kind, is at fault, not the agent.
TEST(ToolArgsTest, ReadingAnUndeclaredArgumentIsAFaultOfTheTool) {
  const Json json = Json::parse(R"({"summary":"s","verdict":"approved"})");
  ToolArgs args(json, kArgs);
  // The declared name is "note", so "notes" is unknown; "summary" is declared, but as a text and
  // not as an id.
  EXPECT_THROW((void)args.text("notes"), std::logic_error);
  EXPECT_THROW((void)args.id("summary"), std::logic_error);
  // A mistake of the tool must not turn into a message for the agent.
  EXPECT_EQ(args.problem(), std::nullopt);
}

// The schema says what the reader takes: each declared name with its kind, the required ones in
// order, the choices, and no other property.
TEST(ToolArgsTest, SchemaComesFromTheDeclarations) {
  const Json schema = input_schema(kArgs);
  // Only the first and fourth declarations are required, and they keep that order.
  EXPECT_EQ(schema["required"], Json::array({"summary", "verdict"}));
  EXPECT_EQ(schema["additionalProperties"], false);
  // Compares the whole property, so an added key, such as a length limit, would fail here.
  EXPECT_EQ(schema["properties"]["summary"], (Json{{"type", "string"}, {"description", "What was done."}}));
  EXPECT_EQ(schema["properties"]["task_id"], (Json{{"type", "integer"}, {"minimum", 1}, {"description", "The task."}}));
  // The verdict is declared with an empty description, so its property must have no "description"
  // key.
  EXPECT_EQ(schema["properties"]["verdict"], (Json{{"type", "string"}, {"enum", {"approved", "changes_requested"}}}));
  EXPECT_EQ(schema["properties"]["test"]["required"], Json::array({"command", "passed", "summary"}));
  EXPECT_EQ(schema["properties"].size(), std::size(kArgs));
  // Without declarations the members must still be an empty object and an empty array, not null.
  EXPECT_EQ(input_schema({}),
            Json::parse(R"({"type":"object","properties":{},"required":[],"additionalProperties":false})"));
}

}  // namespace
}  // namespace vellicor::brain_mcp
