#pragma once
// UTF-8 text helpers. Cuts count Unicode code points; byte cuts go back to a character boundary;
// bytes from children are decoded lossily and never thrown on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor {

// Decodes one code point at `pos`; on success advances `pos`. An invalid or truncated sequence
// gives nullopt and advances `pos` past its maximal invalid subpart (at least one byte).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

// Replaces every maximal invalid subpart with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Number of code points (invalid bytes count one each).
std::size_t count_chars(std::string_view text);

// The first `max_chars` code points, followed by "…" only when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// The first `max_chars` code points, with no mark.
std::string_view take_chars(std::string_view text, std::size_t max_chars);

// The longest prefix of at most `max_bytes` bytes that does not end inside a character.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Removes leading and trailing Unicode White_Space.
std::string_view trim(std::string_view text);

// ASCII-only lower-casing.
std::string ascii_lower(std::string_view text);

}  // namespace vellicor
