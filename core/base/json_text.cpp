#include "core/base/json_text.h"

#include <charconv>
#include <cstring>

#include "core/base/json.h"
#include "core/base/text.h"

namespace vellicor {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of an ASCII byte that needs one, or nullptr.
const char* short_escape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

// Whether any of the eight bytes in `w` is below 0x20, a quote, a backslash or not ASCII: the bytes
// that need a closer look. Plain ASCII text is skipped eight bytes at a time.
bool needs_a_look(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t control = (w - kOnes * 0x20) & ~w;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return ((control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | w) & kHigh) != 0;
}

// Sixteen bytes as one vector, for the check below. Signed, so that one comparison finds both the
// control characters and the bytes that are not ASCII.
using Chunk = signed char __attribute__((vector_size(16)));

// Whether any of the sixteen bytes is a control character, a quote, a backslash or not ASCII.
bool chunk_needs_a_look(const Chunk& c) {
  const auto flagged = (c < 0x20) | (c == '"') | (c == '\\');
  std::uint64_t halves[2];
  std::memcpy(halves, &flagged, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

bool chunk_at_needs_a_look(const char* bytes) {
  Chunk chunk;
  std::memcpy(&chunk, bytes, sizeof chunk);
  return chunk_needs_a_look(chunk);
}

// Whether `text` goes between the quotes as it stands: ASCII without control characters, quotes or
// backslashes. Sixteen bytes at a time, the last sixteen again if the length is no multiple of
// sixteen; a shorter text is checked as one chunk filled up with a plain letter.
}  // namespace

bool is_plain_json_text(std::string_view text) {
  constexpr std::size_t kChunk = sizeof(Chunk);
  if (text.size() < kChunk) {
    if (text.empty()) return true;
    char padded[kChunk];
    std::memset(padded, 'a', sizeof padded);
    std::memcpy(padded, text.data(), text.size());
    return !chunk_at_needs_a_look(padded);
  }
  std::size_t i = 0;
  for (; text.size() - i >= kChunk; i += kChunk) {
    if (chunk_at_needs_a_look(text.data() + i)) return false;
  }
  return i == text.size() || !chunk_at_needs_a_look(text.data() + text.size() - kChunk);
}

namespace {

void append_escaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t plain = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!needs_a_look(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t pos = i;
      if (!decode_utf8(text, pos)) {
        // Rare: the generic writer's replacement of invalid bytes decides the form.
        out.resize(start);
        out.append(dump_compact(Json(std::string(text))));
        return;
      }
      i = pos;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    if (const char* escape = short_escape(c)) {
      out.append(escape);
    } else {
      const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escaped, sizeof escaped);
    }
    plain = ++i;
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!is_plain_json_text(text)) return append_escaped(out, text);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

void append_json_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, std::string_view(*text));
  } else {
    out.append("null");
  }
}

char* write_json_integer(char* at, std::int64_t n) { return std::to_chars(at, at + 20, n).ptr; }

void append_json_integer(std::string& out, std::int64_t n) {
  char buf[20];
  out.append(buf, write_json_integer(buf, n));
}

void append_json_integer(std::string& out, const std::optional<std::int64_t>& n) {
  if (n) {
    append_json_integer(out, *n);
  } else {
    out.append("null");
  }
}

void append_json_key(std::string& out, std::string_view name, bool first) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(name);
  out.append("\":");
}

}  // namespace vellicor
