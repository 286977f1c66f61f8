#include "core/base/json.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "core/testing/kit.h"

namespace vellicor {
namespace {

using namespace std::string_literals;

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
      {"text after a NUL byte", "{\"a\":1}\0garbage"s},
      {"a NUL byte after the value", "{\"a\":1}\0"s},
      {"a NUL byte inside a string", "{\"a\":\"x\0y\"}"s},
      {"only a NUL byte", "\0"s},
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

// Processor time this thread spent in `work`, in milliseconds: time spent waiting for a processor on
// a loaded machine does not count.
double thread_cpu_ms(const std::function<void()>& work) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  const double before = now();
  work();
  return now() - before;
}

std::string array_of_empty_objects(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) text += "{},";
  text.back() = ']';
  return text;
}

TEST(JsonStrict, ReadsOneContainerOfManyValuesInLinearTime) {
  // Judged against the library's plain reader building the same value from the same text, which is
  // linear: memory, caches and a loaded machine slow both alike. Placing each value once keeps the
  // strict reader within a small factor of it; going over the values before it at each one takes
  // hundreds of times as long (seconds at 100,000, minutes at 300,000). The bound sits far from
  // both, on processor time and on the least of a few tries.
  constexpr double kMaxFactor = 20.0;
  using Reader = std::function<std::size_t(const std::string&)>;
  const Reader plain = [](const std::string& text) { return Json::parse(text).size(); };
  const Reader generic = [](const std::string& text) { return parse_strict(text).value().size(); };
  const Reader ordered = [](const std::string& text) { return parse_strict_ordered(text).value().size(); };
  const struct {
    const char* name;
    std::function<std::string(std::size_t)> make;
    Reader read;
  } cases[] = {
      {"array of empty objects", array_of_empty_objects, generic},
      {"array of empty objects, ordered", array_of_empty_objects, ordered},
  };
  for (const auto& c : cases) {
    for (const std::size_t values : {std::size_t{100'000}, std::size_t{300'000}}) {
      const std::string text = c.make(values);
      auto time_of = [&](const Reader& read) {
        return thread_cpu_ms([&] { EXPECT_EQ(read(text), values) << c.name; });
      };
      double reference = time_of(plain);
      for (int i = 0; i < 2; ++i) reference = std::min(reference, time_of(plain));
      double strict = time_of(c.read);
      for (int i = 0; i < 2 && strict >= kMaxFactor * reference; ++i) strict = std::min(strict, time_of(c.read));
      std::cout << c.name << ": " << values << " values (" << text.size() / 1024 << " KiB) in " << strict
                << " ms, the plain reader " << reference << " ms\n";
      EXPECT_LT(strict, kMaxFactor * reference) << c.name << ", " << values << " values";
      if (strict >= kMaxFactor * reference) break;  // the larger text would take minutes more
    }
  }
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
