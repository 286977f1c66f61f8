/*
 * Turns a user-given name into a slug or a folder name by building a new string, trimming its ends
 * and falling back to a fixed word when nothing is left. The slug is built byte by byte, while the
 * folder name is built from decoded characters, so it can keep non-ASCII letters.
 */
#include "core/git/names.h"

#include "core/base/text.h"

namespace vellicor::git {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_replaced_in_folder_name(char32_t cp) {
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
  }
}

std::string_view trim_dots_and_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == '.' || text.front() == ' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string slug(std::string_view name) {
  // Every byte of a non-ASCII character is "other", and runs collapse, so walking bytes gives the
  // same result as walking characters.
  std::string out;
  for (const char c : name) {
    if (is_ascii_alnum(c)) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (out.empty() || out.back() != '-') {
      out.push_back('-');
    }
  }
  // Runs have collapsed, so at most one "-" stands at each end. "___" has become "-" here and an
  // empty name "", and both give npos.
  const std::size_t begin = out.find_first_not_of('-');
  if (begin == std::string::npos) return "agent";
  const std::size_t end = out.find_last_not_of('-');
  return out.substr(begin, end - begin + 1);
}

std::string project_folder_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  std::string replaced;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    // The decoder moves pos, and the loop has no step of its own; start remembers where the
    // character began, so its bytes can be copied unchanged.
    const auto cp = decode_utf8(trimmed, pos);
    if (!cp) {
      append_utf8(replaced, 0xFFFD);
    } else if (is_replaced_in_folder_name(*cp)) {
      replaced.push_back('-');
    } else {
      replaced.append(trimmed.substr(start, pos - start));
    }
  }
  // Trimming comes after replacing: "../secret" becomes "..-secret", then "-secret". The result
  // views replaced, hence the copy on return.
  const std::string_view result = trim_dots_and_spaces(replaced);
  return result.empty() ? "project" : std::string(result);
}

}  // namespace vellicor::git
