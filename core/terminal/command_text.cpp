/*
 * Builds the line word by word in one string, program first, with append_word deciding separator
 * and quoting.
 */
#include "core/terminal/command_text.h"

namespace vellicor::terminal {

namespace {

bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./=:,+%@").find(c) != std::string_view::npos;
}

void append_word(std::string& out, std::string_view word) {
  if (!out.empty()) out.push_back(' ');
  // An empty word counts as not plain, so it shows as '' instead of vanishing.
  bool plain = !word.empty();
  for (const char c : word) plain = plain && is_plain(c);
  if (plain) {
    out.append(word);
    return;
  }
  out.push_back('\'');
  for (const char c : word) {
    if (c == '\'') {
      // Closes the quote, adds an escaped one and reopens: it's becomes 'it'\''s'.
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
}

}  // namespace

std::string command_text(std::string_view program, const std::vector<std::string>& args) {
  std::string out;
  append_word(out, program);
  for (const auto& arg : args) append_word(out, arg);
  return out;
}

}  // namespace vellicor::terminal
