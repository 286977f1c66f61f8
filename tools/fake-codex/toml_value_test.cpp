/*
 * Checks override_value against a table of inputs: strings, arrays, a number and a boolean, then
 * three texts that are not one whole TOML value and must come back unchanged, quotes included.
 */
#include "tools/fake-codex/toml_value.h"

#include <gtest/gtest.h>

namespace fake_codex {
namespace {

TEST(TomlValue, ReadsWhatOverridesHold) {
  using nlohmann::json;
  const struct {
    const char* text;
    json expected;
  } cases[] = {
      {"'/data/brain.sqlite'", "/data/brain.sqlite"},
      {"\"it's \\\"here\\\"\\\\now\\u00e9\"", "it's \"here\"\\now\xC3\xA9"},
      {"['--db','/a b/x',\"q'uote\"]", json::array({"--db", "/a b/x", "q'uote"})},
      {"[ 'a' , 'b', ]", json::array({"a", "b"})},
      {"42", 42},
      {"true", true},
      {"on-request", "on-request"},  // not TOML: the raw text
      {"'unterminated", "'unterminated"},
      {"'a' trailing", "'a' trailing"},
  };
  // Streaming the input text shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(override_value(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace fake_codex
