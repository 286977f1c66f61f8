#include "core/base/json_text.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

namespace vellicor {
namespace {

TEST(JsonText, StringsReadAsTheGenericWriterWritesThem) {
  for (const std::string& text :
       {std::string(""), std::string("plain"), std::string("q\"b\\s/"), std::string("\b\f\n\r\t"),
        std::string("\x01\x1f\x7f"), std::string("nul\0in", 6), std::string("é ✓ 😀"), std::string("\xff"),
        std::string("a\xc3"), std::string("\xe2\x82 x"), std::string("\xed\xa0\x80"),
        std::string("ok\xf4\x90\x80\x80")}) {
    std::string out = "[";
    append_json_string(out, std::string_view(text));
    EXPECT_EQ(out, "[" + dump_compact(Json(text))) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

// Text is checked in chunks of several bytes: a byte that needs an escape, or a character that is
// not ASCII, must be found wherever it falls, in the body or the last short piece.
TEST(JsonText, AByteThatNeedsALookIsFoundAtEveryPosition) {
  for (const std::string& odd : {std::string("\""), std::string("\\"), std::string("\n"), std::string("\x1f"),
                                 std::string(1, '\0'), std::string("\xc3\xa9"), std::string("\xff")}) {
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t at = 0; at + odd.size() <= length; ++at) {
        std::string text(length, 'x');
        text.replace(at, odd.size(), odd);
        std::string out;
        append_json_string(out, std::string_view(text));
        ASSERT_EQ(out, dump_compact(Json(text))) << "length " << length << ", at " << at;
      }
    }
  }
}

TEST(JsonText, NumbersNullsAndKeys) {
  std::string out;
  append_json_key(out, "a", true);
  append_json_integer(out, std::int64_t{-9223372036854775807 - 1});
  append_json_key(out, "b");
  append_json_integer(out, std::optional<std::int64_t>());
  append_json_key(out, "c");
  append_json_string(out, std::optional<std::string>());
  append_json_key(out, "d");
  append_json_string(out, std::optional<std::string>("x"));
  EXPECT_EQ(out, R"("a":-9223372036854775808,"b":null,"c":null,"d":"x")");
}

}  // namespace
}  // namespace vellicor
