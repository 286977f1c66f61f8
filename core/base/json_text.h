#pragma once
// Writing JSON text piece by piece, for large results that would cost more to build as a generic
// value first. Each piece reads exactly as the same value in `dump_compact`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor {

// A JSON string: quotes, backslash and control characters escaped as the generic writer does;
// invalid UTF-8 replaced as it does.
void append_json_string(std::string& out, std::string_view text);
inline void append_json_string(std::string& out, const std::string& text) {
  append_json_string(out, std::string_view(text));
}
// A string, or null.
void append_json_string(std::string& out, const std::optional<std::string>& text);

// Whether `text` is written between quotes as it stands: ASCII without control characters, quotes or
// backslashes. Such a string's JSON text is exactly its length plus two.
bool is_plain_json_text(std::string_view text);

// Writes `n` at `at`, which must have room for 20 characters; returns the end.
char* write_json_integer(char* at, std::int64_t n);

void append_json_integer(std::string& out, std::int64_t n);
// An integer, or null.
void append_json_integer(std::string& out, const std::optional<std::int64_t>& n);

// `,"name":` (or `"name":` when `first`), for a key that needs no escaping.
void append_json_key(std::string& out, std::string_view name, bool first = false);

}  // namespace vellicor
