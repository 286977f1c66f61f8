/*
 * Checks parse_test_result against a table that pairs each JSON text with the result it must give,
 * nullopt for a text that must be refused. One loop runs the whole table, so a new rule of the
 * parser needs only a new row.
 */
#include "core/brain/handoff_test_result.h"

#include <gtest/gtest.h>

namespace vellicor::brain {
namespace {

using namespace std::string_literals;

TEST(TestResultTest, ParsesOnlyTheTwoAcceptedForms) {
  const TestResult ok{"ctest", true, "all passed"};
  struct Case {
    // A std::string, since a NUL byte must reach the parser: the array text ending in \0 is 19
    // bytes with its s suffix, but as a plain literal it would stop at 18 and be accepted.
    std::string text;
    std::optional<TestResult> want;
  };
  // Only the record's own top-level fields are counted: a second "x" passes, a second "command"
  // makes the count 2 and gives nullopt, and fields inside "outer" sit at depth 2 and count 0.
  const Case cases[] = {
      {R"({"command":"ctest","passed":true,"summary":"all passed"})", ok},
      {R"({"summary":"all passed","passed":true,"command":"ctest"})", ok},
      {R"({"command":"ctest","passed":true,"summary":"all passed","extra":{"a":[1,2]},"x":1,"x":2})", ok},
      {" \t\r\n{\"command\":\"ctest\",\"passed\":true,\"summary\":\"all passed\"} \n\t", ok},
      {R"(["ctest",true,"all passed"])", ok},
      {R"(["make check",false,""])", TestResult{"make check", false, ""}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"not json", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {R"("ctest")", std::nullopt},
      {R"({"command":"ctest","passed":true})", std::nullopt},
      {R"({"command":"ctest","passed":"true","summary":"s"})", std::nullopt},
      {R"({"command":"ctest","passed":1,"summary":"s"})", std::nullopt},
      {R"({"command":null,"passed":true,"summary":"s"})", std::nullopt},
      {R"({"command":"a","command":"b","passed":true,"summary":"s"})", std::nullopt},
      {R"({"command":"ctest","passed":true,"summary":"s"} x)", std::nullopt},
      {"{\"command\":\"ctest\",\"passed\":true,\"summary\":\"s\"}\0garbage"s, std::nullopt},
      {"[\"ctest\",true,\"s\"]\0"s, std::nullopt},
      {R"({"command":"ctest","passed":true,"summary":"s"}{})", std::nullopt},
      {R"({"command":"ctest","passed":true,"summary":"s"} // note)", std::nullopt},
      {R"({"command":"ctest","passed":true,"summary":"s",})", std::nullopt},
      {"\xEF\xBB\xBF{\"command\":\"c\",\"passed\":true,\"summary\":\"s\"}", std::nullopt},
      {"{\"command\":\"\xFF\",\"passed\":true,\"summary\":\"s\"}", std::nullopt},
      {R"(["ctest",true])", std::nullopt},
      {R"(["ctest",true,"s",1])", std::nullopt},
      {R"([true,"ctest","s"])", std::nullopt},
      {R"({"outer":{"command":"c","passed":true,"summary":"s"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the text to a failure's message, as all rows share one expectation.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_test_result(c.text), c.want);
  }
}

}  // namespace
}  // namespace vellicor::brain
