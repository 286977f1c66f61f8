#include "core/base/text.h"

#include <gtest/gtest.h>

namespace vellicor {
namespace {

TEST(Text, TruncateCharsCountsCodePoints) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"h\xC3\xA9llo", 2, "h\xC3\xA9\xE2\x80\xA6"},  // "héllo" -> "hé…"
      {"h\xC3\xA9llo", 5, "h\xC3\xA9llo"},           // exactly N: no mark
      {"abc", 10, "abc"},
      {"", 0, ""},
      {"abc", 0, "\xE2\x80\xA6"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.in, c.n), c.out) << c.in << " / " << c.n;
}

TEST(Text, ByteCutEndsOnCharacterBoundary) {
  // 7999 ASCII bytes then a 2-byte character: 8001 bytes, cut at 8000 drops the whole character.
  std::string s(7999, 'a');
  s += "\xC3\xA9";
  ASSERT_EQ(s.size(), 8001u);
  const auto cut = cut_at_char_boundary(s, 8000);
  EXPECT_EQ(cut.size(), 7999u);
  EXPECT_TRUE(is_valid_utf8(cut));

  // 4-byte characters: every cut position lands on a boundary.
  const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
  for (std::size_t n = 0; n <= emoji.size(); ++n) {
    const auto c = cut_at_char_boundary(emoji, n);
    EXPECT_EQ(c.size(), n / 4 * 4) << n;
  }
  EXPECT_EQ(cut_at_char_boundary("abc", 10), "abc");
}

TEST(Text, LossyDecodingReplacesMaximalInvalidSubparts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // clang-format off
  const Case cases[] = {
      {"plain", "plain"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x82", R},                      // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "x", R + "x"},
      {"\xED\xA0\x80", R + R + R},          // surrogate: each byte invalid
      {"\xC0\xAF", R + R},                  // overlong
      {"\xF0\x9F\x98", R},                  // truncated 4-byte
      {"\xC3\xA9", "\xC3\xA9"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xC2\xA0 x y\xE3\x80\x80\t\n"), "x y");  // U+00A0 ... U+3000
  // clang-format off
  EXPECT_EQ(trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // U+200B is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\xE2\x80\xA8" "a\xE2\x80\x80"), "a");     // U+2028, U+2000
  // clang-format on
}

TEST(Text, CountChars) {
  EXPECT_EQ(count_chars("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(count_chars("\xFF\xFF"), 2u);
}

}  // namespace
}  // namespace vellicor
