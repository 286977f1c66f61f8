/*
 * Cuts text into lines and turns raw lines into readable text. For a stream, `LineSplitter`
 * carries the unfinished line in `line_` from one call to the next, so a caller repeats
 * `take_line` on a chunk until it returns nullopt, and calls `finish` once after the last chunk.
 * Splitting a whole text needs none of that state.
 */
#include "core/base/lines.h"

#include <algorithm>

#include "core/base/text.h"

namespace vellicor {

std::optional<std::string> LineSplitter::take_line(std::string_view& input) {
  const auto lf = input.find('\n');
  const std::size_t upto = lf == std::string_view::npos ? input.size() : lf + 1;
  if (!skipping_) {
    // `line_` never holds more than `max_bytes_`, so `room` cannot wrap below zero. With a cap of
    // 4 and "ab" held, "cdef" adds "cd" and starts skipping.
    const std::size_t room = max_bytes_ - line_.size();
    line_.append(input.substr(0, std::min(upto, room)));
    if (upto > room) skipping_ = true;
  }
  input.remove_prefix(upto);
  if (lf == std::string_view::npos) return std::nullopt;
  last_cut_ = skipping_;
  skipping_ = false;
  std::string out;
  out.swap(line_);
  return out;
}

std::optional<std::string> LineSplitter::finish() {
  last_cut_ = skipping_;
  skipping_ = false;
  if (line_.empty()) return std::nullopt;
  std::string out;
  out.swap(line_);
  return out;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return out;
}

std::string stdout_line_text(std::string_view raw) {
  std::string text = lossy_utf8(raw);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string stderr_line_text(std::string_view raw) {
  if (raw.ends_with('\n')) {
    raw.remove_suffix(1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
  }
  return lossy_utf8(raw);
}

}  // namespace vellicor
