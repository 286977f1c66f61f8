/*
 * Checks the stream splitter, the whole-text splitter and the two line decoders on small inputs
 * with known results. Most stream cases go through `split`, which drains one chunk before it feeds
 * the next and then asks for the unfinished line. The cut flag is read from a splitter directly,
 * since `split` does not pass it on.
 */
#include "core/base/lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vellicor {
namespace {

// Feeds `chunks` one after another and collects every raw line, the unfinished one last.
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t max_bytes = kMaxLineBytes) {
  LineSplitter s(max_bytes);
  std::vector<std::string> out;
  for (const auto& c : chunks) {
    std::string_view rest = c;
    while (auto line = s.take_line(rest)) out.push_back(*line);
    // A nullopt from `take_line` promises that the chunk was used up; bytes left here would be
    // lost to the next line.
    EXPECT_TRUE(rest.empty());
  }
  if (auto last = s.finish()) out.push_back(*last);
  return out;
}

TEST(LineSplitter, LinesEndAtLineFeedsWhereverTheChunksBreak) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split({"a\r\n\r\nb"}), (V{"a\r\n", "\r\n", "b"}));
  EXPECT_EQ(split({"a", "b\nc", "", "d\n"}), (V{"ab\n", "cd\n"}));
  EXPECT_EQ(split({"\n\n"}), (V{"\n", "\n"}));
  EXPECT_EQ(split({""}), V{});
  EXPECT_EQ(split({"no end"}), V{"no end"});
}

TEST(LineSplitter, LongLinesAreCutWhileReadingAndTheRestIsSkipped) {
  using V = std::vector<std::string>;
  // The cap counts the raw line with its line feed: a line that fills it exactly keeps its feed.
  EXPECT_EQ(split({"abc\n", "nex\n"}, 4), (V{"abc\n", "nex\n"}));
  EXPECT_EQ(split({"abcd\n", "e\n"}, 4), (V{"abcd", "e\n"}));
  // "ab" leaves room for two bytes, so "cd" is kept, and "ef", "gh" and "ij" are dropped until the
  // line feed ends the line. "k" comes from `finish`.
  EXPECT_EQ(split({"ab", "cdef", "gh", "ij\nk"}, 4), (V{"abcd", "k"}));
  EXPECT_EQ(split({"abcdefgh"}, 4), V{"abcd"});

  // Which lines were cut.
  LineSplitter s(4);
  std::string_view input = "abc\nabcd\nabcde\nab";
  std::vector<bool> cut;
  while (s.take_line(input)) cut.push_back(s.last_was_cut());
  // "abcd" with its feed is five bytes, so losing the feed alone counts as a cut. The trailing
  // "ab" stays held for the next call.
  EXPECT_EQ(cut, (std::vector<bool>{false, true, true}));
  input = "cde";
  EXPECT_FALSE(s.take_line(input));
  EXPECT_EQ(s.finish(), "abcd");
  EXPECT_TRUE(s.last_was_cut());
}

TEST(TextLines, SplitAtLineFeedsWithoutAnEmptyLineAfterTheLast) {
  using V = std::vector<std::string>;
  EXPECT_EQ(text_lines(""), V{});
  EXPECT_EQ(text_lines("one"), V{"one"});
  EXPECT_EQ(text_lines("one\n"), V{"one"});
  EXPECT_EQ(text_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(text_lines("\n"), V{""});
  // Only a carriage return right before a line feed goes.
  EXPECT_EQ(text_lines("a\r\r\nb\r"), (V{"a\r", "b\r"}));
}

TEST(LineText, StdoutLosesEveryTrailingBreakStderrOnlyOneLineEnd) {
  struct Case {
    std::string raw, out, err;
  };
  // For "x\n\r\n" the stdout form strips back to "x", while the stderr form removes one "\r\n" and
  // keeps the inner feed.
  const std::vector<Case> cases = {
      {"a\r\n", "a", "a"},
      {"x\r\r\n", "x", "x\r"},
      {"x\n\r\n", "x", "x\n"},
      {"\r\n", "", ""},
      {"b", "b", "b"},
      {"tail\r", "tail", "tail\r"},
      {"bad\xff\n", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD", "cut \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stdout_line_text(c.raw), c.out) << c.raw;
    EXPECT_EQ(stderr_line_text(c.raw), c.err) << c.raw;
  }
}

}  // namespace
}  // namespace vellicor
