#include "core/base/json.h"

#include <gtest/gtest.h>

#include <iostream>

#include "core/testing/kit.h"

namespace vellicor {
namespace {

TEST(JsonStrict, RefusesWhatIsNotExactlyOneValue) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case refused[] = {
      {"duplicate key", R"({"a":1,"a":2})"},
      {"nested duplicate key", R"({"x":{"b":1,"b":1}})"},
      {"duplicate key inside array", R"([{"k":1},{"k":2,"k":3}])"},
      {"trailing text", R"({"a":1} x)"},
      {"two values", "1 2"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8 in string", "\"\xFF\""},
      {"empty", ""},
      {"truncated", R"({"a":)"},
      {"4 MiB of opening brackets", std::string(std::size_t{4} << 20, '[')},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(parse_strict(c.text).has_value()) << c.name;
    EXPECT_FALSE(parse_strict_ordered(c.text).has_value()) << c.name;
  }
}

TEST(JsonStrict, LimitsNesting) {
  auto nested = [](int levels, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(parse_strict(nested(kMaxJsonDepth, "[", "]")).has_value());
  EXPECT_TRUE(parse_strict(nested(kMaxJsonDepth, "{\"a\":", "}").replace(kMaxJsonDepth * 5, 0, "1")).has_value());
  EXPECT_FALSE(parse_strict(nested(kMaxJsonDepth + 1, "[", "]")).has_value());
  EXPECT_FALSE(parse_strict_ordered(nested(kMaxJsonDepth + 1, "[", "]")).has_value());
  // Deep enough to overflow the stack when copied or written out, had it been accepted.
  const auto deep = parse_strict(nested(200'000, "[", "]"));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "nested deeper than 512 levels");
}

TEST(JsonStrict, StopsAtTheDepthLimitWithoutBuildingDeeper) {
  // Built level by level, 4 MiB of "[" would take hundreds of MiB before being refused.
  const std::string brackets(std::size_t{4} << 20, '[');
  const std::size_t growth = testing::peak_memory_growth([&] {
    const auto parsed = parse_strict(brackets);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "nested deeper than 512 levels");
  });
  std::cout << "peak memory growth while refusing 4 MiB of \"[\": " << growth / 1024 << " KiB\n";
  EXPECT_LT(growth, std::size_t{16} << 20);
}

TEST(JsonStrict, AcceptsSameKeyInSiblingObjects) {
  const auto v = parse_strict(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}]})");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ((*v)["c"][1]["k"], 4);
}

TEST(JsonStrict, OrderedKeepsDeclaredOrder) {
  const auto v = parse_strict_ordered(R"({"z":1,"a":2})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(dump_compact(*v), R"({"z":1,"a":2})");
}

TEST(JsonWrite, PrettyHasTwoSpacesAndNoFinalNewline) {
  OrderedJson doc;
  doc["profiles"] = OrderedJson::array();
  EXPECT_EQ(dump_pretty(doc), "{\n  \"profiles\": []\n}");
}

TEST(JsonWrite, GenericSortsKeysAtEveryDepth) {
  Json j;
  j["b"] = 1;
  j["a"]["z"] = 1;
  j["a"]["Z"] = 2;
  j["a"]["\xC3\xA9"] = 3;  // é sorts after ASCII by bytes
  EXPECT_EQ(dump_compact(j), R"({"a":{"Z":2,"z":1,"é":3},"b":1})");
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacter) {
  Json j = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(dump_compact(j),
            "\"a\xEF\xBF\xBD"
            "b\"");
  OrderedJson o;
  o["k"] = std::string("\xC3");
  EXPECT_EQ(dump_pretty(o), "{\n  \"k\": \"\xEF\xBF\xBD\"\n}");
}

}  // namespace
}  // namespace vellicor
