/*
 * Reads an HTTP request from a byte stream in two steps, head then body, both fed from `buffer_`.
 * `fill` appends whatever arrives, the head reader moves the whole head into `head_`, and the body
 * reader consumes what follows, so the head has to be read first. `HeadText` checks the request
 * line and holds views into that text, while `parse` copies the parts into a `RequestHead` that
 * stands on its own. A body's size is checked against the cap before its data is waited for.
 */
#include "core/hooks/http_request.h"
#include "core/base/try.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace vellicor::hooks {

namespace {

constexpr std::size_t kMaxChunkLine = 1024;

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Visible bytes and obs-text; no controls, no space.
bool is_target(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    // Without the cast a byte such as 0xe9 would be negative where `char` is signed, and be
    // refused as a control.
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b != 0x7f;
  });
}

// Field values: visible bytes, obs-text, space and tab.
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b != 0x7f) || c == '\t';
  });
}

// Takes the first line off `rest`: the bytes before its line feed, without a carriage return before
// that; what is left starts with the next line.
std::string_view take_head_line(std::string_view& rest) {
  const auto nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  // Text without a line feed is taken whole and leaves `rest` empty, so a further call returns an
  // empty line and the callers' loops end.
  rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The end of the head (just past its closing empty line), searching from `from`.
std::optional<std::size_t> find_head_end(std::string_view buf, std::size_t from) {
  // Matches a line feed followed by another, or by a carriage return and a line feed, so lines may
  // end either way, even mixed. For `A: 1\n\n` the first line feed is at 4 and the result is 6.
  for (auto nl = buf.find('\n', from); nl != std::string_view::npos; nl = buf.find('\n', nl + 1)) {
    if (nl + 1 < buf.size() && buf[nl + 1] == '\n') return nl + 2;
    if (nl + 2 < buf.size() && buf[nl + 1] == '\r' && buf[nl + 2] == '\n') return nl + 3;
  }
  return std::nullopt;
}

std::vector<std::string_view> all_values(const RequestHead& head, std::string_view name) {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : head.headers) {
    if (ascii_iequal(n, name)) out.push_back(v);
  }
  return out;
}

// The Content-Length of the head: nothing without one; every copy must be the same digits.
std::expected<std::optional<std::uint64_t>, BodyError> content_length(const RequestHead& head) {
  const auto lengths = all_values(head, "Content-Length");
  if (lengths.empty()) return std::nullopt;
  for (const auto value : lengths) {
    // Compared as text, so `2` and `02` conflict although they are the same number.
    if (value != lengths.front()) return std::unexpected(BodyError::bad_framing);
  }
  const std::string_view digits = lengths.front();
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // `from_chars` stops at the first byte that is not a digit, so `2x` parses as 2 with `end` one
  // short and is refused; a number beyond 64 bits sets `ec`.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-' || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return std::unexpected(BodyError::bad_framing);
  }
  return length;
}

}  // namespace

std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (ascii_iequal(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::expected<HeadText, HeadError> HeadText::of(std::string_view text) {
  HeadText head;
  head.fields_ = text;
  const std::string_view request_line = take_head_line(head.fields_);
  // Splits at the first two spaces only. A double space gives an empty target, and a third space
  // lands in `version_`, so both fail the checks below.
  const auto sp1 = request_line.find(' ');
  if (sp1 == std::string_view::npos) return std::unexpected(HeadError::malformed);
  const auto sp2 = request_line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::unexpected(HeadError::malformed);
  head.method_ = request_line.substr(0, sp1);
  head.target_ = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  head.version_ = request_line.substr(sp2 + 1);
  if (!is_token(head.method_) || !is_target(head.target_)) return std::unexpected(HeadError::malformed);
  if (head.version_ != "HTTP/1.1" && head.version_ != "HTTP/1.0") return std::unexpected(HeadError::malformed);
  return head;
}

std::expected<std::optional<std::string_view>, HeadError> HeadText::first_header(std::string_view name) const {
  std::string_view rest = fields_;
  for (std::size_t seen = 0;; ++seen) {
    const std::string_view line = take_head_line(rest);
    if (line.empty()) return std::nullopt;  // the closing empty line
    // Tested after the empty line, so exactly 100 header lines still pass; a 101st is refused even
    // when it is the one wanted.
    if (seen == kMaxHeaderLines) return std::unexpected(HeadError::too_large);
    const auto colon = line.find(':');
    // The name is not trimmed, so `Host : x` does not match `Host`; here such a line is passed
    // over, whereas `parse` refuses the whole head.
    if (colon != std::string_view::npos && ascii_iequal(line.substr(0, colon), name)) {
      return trim_blanks(line.substr(colon + 1));
    }
  }
}

std::expected<RequestHead, HeadError> HeadText::parse() const {
  RequestHead head{std::string(method_), std::string(target_), std::string(version_), {}};
  std::string_view rest = fields_;
  for (;;) {
    const std::string_view line = take_head_line(rest);
    if (line.empty()) return head;  // the closing empty line
    if (head.headers.size() == kMaxHeaderLines) return std::unexpected(HeadError::too_large);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(HeadError::malformed);
    const auto name = line.substr(0, colon);
    const auto value = trim_blanks(line.substr(colon + 1));
    // A blank before the colon or at the start of the line (obsolete folding) is refused.
    if (!is_token(name) || !is_field_value(value)) return std::unexpected(HeadError::malformed);
    head.headers.emplace_back(std::string(name), std::string(value));
  }
}

bool holds_whole_head(std::string_view received, std::size_t max_head_bytes) {
  const std::size_t start = received.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return received.size() > max_head_bytes;
  return find_head_end(received, start).has_value() || received.size() > max_head_bytes;
}

bool announces_more_than(const RequestHead& head, std::size_t cap) {
  if (!all_values(head, "Transfer-Encoding").empty()) return false;  // chunked: the length comes later
  // A length that cannot be understood gives false here; `read_body` reports it as `bad_framing`.
  const auto length = content_length(head);
  return length && *length && **length > cap;
}

bool expects_continue(const RequestHead& head) {
  const auto expect = head.header("Expect");
  return head.version == "HTTP/1.1" && expect && ascii_iequal(*expect, "100-continue");
}

RequestReader::Fill RequestReader::fill() {
  std::array<char, 16 * 1024> chunk;
  const auto n = stream_.read_some(chunk);
  if (!n) return n.error() == StreamError::timed_out ? Fill::timed_out : Fill::failed;
  if (*n == 0) return Fill::closed;
  buffer_.append(chunk.data(), *n);
  return Fill::ok;
}

std::expected<RequestHead, HeadError> RequestReader::read_head() {
  const auto text = VELLICOR_TRY(read_head_text());
  return text.parse();
}

std::expected<HeadText, HeadError> RequestReader::read_head_text() {
  std::size_t skipped = 0;  // empty lines before the request line, which are ignored
  std::size_t scan_from = 0;
  for (;;) {
    // Leading line breaks are dropped until the request line has begun. A lone carriage return
    // stays, and `scan_from` stays 0, so the next pass can see whether a line feed follows.
    while (scan_from == 0) {
      if (buffer_.starts_with("\r\n")) {
        buffer_.erase(0, 2);
        skipped += 2;
      } else if (buffer_.starts_with("\n")) {
        buffer_.erase(0, 1);
        skipped += 1;
      } else {
        break;
      }
    }
    if (!buffer_.empty()) {
      // Only a line break can start the end of the head: look for it past the part already searched.
      if (const auto end = find_head_end(buffer_, scan_from)) {
        if (*end > max_head_) return std::unexpected(HeadError::too_large);
        // Copied out of `buffer_` because the returned views must survive later fills and erasures
        // there; the next call overwrites `head_` and ends their validity.
        head_.assign(buffer_, 0, *end);
        buffer_.erase(0, *end);
        return HeadText::of(head_);
      }
      // Steps back two bytes because the end may be cut after `\n\r`: with 50 bytes held the next
      // search starts at 48 and finds it once the last `\n` arrives.
      scan_from = buffer_.size() >= 2 ? buffer_.size() - 2 : 0;
    }
    // Counting the dropped bytes keeps a stream of empty lines from being read forever, as they
    // leave `buffer_` empty.
    if (buffer_.size() + skipped > max_head_) return std::unexpected(HeadError::too_large);
    switch (fill()) {
      case Fill::ok: break;
      case Fill::closed: return std::unexpected(HeadError::closed);
      case Fill::timed_out: return std::unexpected(HeadError::timed_out);
      case Fill::failed: return std::unexpected(HeadError::failed);
    }
  }
}

std::expected<std::string, BodyError> RequestReader::read_body(const RequestHead& head, std::size_t cap) {
  const auto codings = all_values(head, "Transfer-Encoding");
  if (!codings.empty()) {
    // Transfer-Encoding takes precedence over Content-Length. Only a single `chunked` is
    // understood; a repeated header or a list such as `gzip, chunked` is refused.
    if (codings.size() != 1 || !ascii_iequal(codings.front(), "chunked"))
      return std::unexpected(BodyError::bad_framing);
    return read_chunked(cap);
  }
  const auto length = VELLICOR_TRY(content_length(head));
  if (!length) return std::string();
  if (*length > cap) return std::unexpected(BodyError::too_large);
  return read_sized(static_cast<std::size_t>(*length));
}

std::expected<std::string, BodyError> RequestReader::read_sized(std::size_t length) {
  while (buffer_.size() < length) {
    if (fill() != Fill::ok) return std::unexpected(BodyError::unreadable);
  }
  std::string body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return body;
}

std::expected<std::string, BodyError> RequestReader::read_line(std::size_t max_len) {
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      // The extra one leaves room for the carriage return: with `max_len` 0 both `\n` and `\r\n`
      // pass, with the line feed at 0 or 1.
      if (nl > max_len + 1) return std::unexpected(BodyError::bad_framing);
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (line.ends_with('\r')) line.pop_back();
      return line;
    }
    if (buffer_.size() > max_len + 1) return std::unexpected(BodyError::bad_framing);
    if (fill() != Fill::ok) return std::unexpected(BodyError::unreadable);
  }
}

std::expected<std::string, BodyError> RequestReader::read_chunked(std::size_t cap) {
  std::string body;
  for (;;) {
    auto line = VELLICOR_TRY(read_line(kMaxChunkLine));
    // chunk-size [ chunk-ext ]: hexadecimal digits, then blanks or ";" and extensions, ignored.
    const std::string_view text = line;
    std::uint64_t size = 0;
    // For `6;ext=1` this gives 6 and stops at the semicolon. `0x5` gives 0 and leaves `x5`, which
    // is refused below, and 17 digits such as `10000000000000000` overflow into `ec`.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
    if (ec != std::errc() || end == text.data() || text.front() == '+' || text.front() == '-') {
      return std::unexpected(BodyError::bad_framing);
    }
    const std::string_view rest = trim_blanks(std::string_view(end, text.data() + text.size() - end));
    if (!rest.empty() && rest.front() != ';') return std::unexpected(BodyError::bad_framing);
    if (size == 0) return body;  // the last chunk; trailers are not needed
    // `body` never exceeds `cap`, so the subtraction cannot wrap, whereas adding `size` could.
    // With a cap of 10 and 5 bytes held, a chunk of 6 is refused since 6 > 5.
    if (size > cap - body.size()) return std::unexpected(BodyError::too_large);  // its data stays unread

    const auto take = static_cast<std::size_t>(size);
    while (buffer_.size() < take) {
      if (fill() != Fill::ok) return std::unexpected(BodyError::unreadable);
    }
    body.append(buffer_, 0, take);
    buffer_.erase(0, take);

    // The data must be followed at once by its line end; `hix` for a chunk of 2 leaves `x` and is
    // refused.
    auto after = VELLICOR_TRY(read_line(0));
    if (!after.empty()) return std::unexpected(BodyError::bad_framing);
  }
}

}  // namespace vellicor::hooks
