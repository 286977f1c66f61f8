#pragma once
// Splitting text into lines: a stream while it is read (`LineSplitter`), or a whole text at once
// (`text_lines`).
//
// In a stream, a line ends at a line feed (which stays part of the raw line) or at the end of the
// stream. A line longer than `max_bytes` is cut while it is read: the first `max_bytes` bytes are
// kept (the line feed too, when it falls inside them) and the rest up to the next line feed is
// skipped, so an endless line never grows memory past the cap.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor {

// 4 MiB.
inline constexpr std::size_t kMaxLineBytes = 4 * 1024 * 1024;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_bytes = kMaxLineBytes) : max_bytes_(max_bytes) {}

  // Consumes `input` up to and including the next line feed and returns that raw line, or consumes
  // all of `input` and returns nullopt when no line ended in it.
  std::optional<std::string> take_line(std::string_view& input);

  // At the end of the stream: the unfinished last line, if it has any bytes.
  std::optional<std::string> finish();

  // Whether the line last returned by `take_line` or `finish` was cut at the cap.
  bool last_was_cut() const { return last_cut_; }

 private:
  std::size_t max_bytes_;
  std::string line_;
  bool skipping_ = false;  // the line reached the cap: drop bytes up to its line feed
  bool last_cut_ = false;
};

// The lines of a whole text: split at line feeds, a carriage return before one dropped; a final
// line feed ends the last line (no empty line after it); the empty text has no lines.
std::vector<std::string> text_lines(std::string_view text);

// The text of a standard-output line: decoded lossily, every carriage return and line feed at the
// end removed.
std::string stdout_line_text(std::string_view raw);

// The text of a standard-error line: the ending line feed and one carriage return directly before
// it removed, decoded lossily.
std::string stderr_line_text(std::string_view raw);

}  // namespace vellicor
