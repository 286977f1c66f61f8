#pragma once
// A small HTTP/1.1 request reader: the request line and headers exactly as sent (the target is
// never decoded, header values are never altered beyond trimming surrounding blanks), then a body
// of at most a given number of bytes, framed by Content-Length or chunked transfer coding. A head
// can be looked at before it is taken apart (`HeadText`), so a request refused for its first lines
// costs no more than those lines, however many follow.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hooks/byte_stream.h"

namespace vellicor::hooks {

struct RequestHead {
  std::string method;
  std::string target;                                        // the raw request target
  std::string version;                                       // "HTTP/1.1" or "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received

  // The value of the first header whose name equals `name` ignoring ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class HeadError {
  closed,     // the peer closed before a complete head arrived
  timed_out,  // the head did not arrive in time
  failed,     // reading failed
  malformed,  // not an HTTP/1.x request
  too_large,  // the head is larger than the cap, or has more header lines than kMaxHeaderLines
};

inline constexpr std::size_t kMaxHeaderLines = 100;

// A whole request head as received, looked at without taking it apart: the request line is read and
// checked at once, the header lines only as far as asked. Views into the text it was made from.
class HeadText {
 public:
  // `text` begins with the request line and ends with the head's closing empty line.
  static std::expected<HeadText, HeadError> of(std::string_view text);

  std::string_view method() const { return method_; }
  std::string_view target() const { return target_; }
  std::string_view version() const { return version_; }

  // The value of the first header whose name equals `name` ignoring ASCII case, blanks around it
  // trimmed, or nothing when the head has none. The lines after it are neither looked at nor
  // checked. `too_large` when it is not among the first kMaxHeaderLines lines and more follow.
  std::expected<std::optional<std::string_view>, HeadError> first_header(std::string_view name) const;

  // The whole head, every header line checked: `malformed` for a line that is not a header,
  // `too_large` past kMaxHeaderLines lines.
  std::expected<RequestHead, HeadError> parse() const;

 private:
  std::string_view method_;
  std::string_view target_;
  std::string_view version_;
  std::string_view fields_;  // the lines after the request line, the closing empty line included
};

enum class BodyError {
  unreadable,   // the stream ended early, timed out or failed
  bad_framing,  // Content-Length / Transfer-Encoding / chunk syntax not understood
  too_large,    // the body is longer than the cap
};

// Reads one request from a stream. The head and the body share one buffer, so bytes that arrived
// together with the head are not lost.
class RequestReader {
 public:
  static constexpr std::size_t kMaxHeadBytes = 32 * 1024;

  explicit RequestReader(ByteStream& stream, std::size_t max_head_bytes = kMaxHeadBytes)
      : stream_(stream), max_head_(max_head_bytes) {}

  // The next head, whole and taken apart (`HeadText::parse`).
  std::expected<RequestHead, HeadError> read_head();
  // The next head, whole but only looked at; it stays valid until the next call.
  std::expected<HeadText, HeadError> read_head_text();

  // The body, when it holds at most `cap` bytes. A longer one is `too_large`, found from its
  // Content-Length before any of it is read, or from the chunk that would pass the cap before that
  // chunk's data is read. Call after read_head.
  std::expected<std::string, BodyError> read_body(const RequestHead& head, std::size_t cap);

  // Takes the bytes received beyond what was consumed (after read_head: the start of the body).
  std::string take_buffered() { return std::exchange(buffer_, {}); }

 private:
  enum class Fill { ok, closed, timed_out, failed };
  Fill fill();
  std::expected<std::string, BodyError> read_sized(std::size_t length);
  std::expected<std::string, BodyError> read_chunked(std::size_t cap);
  std::expected<std::string, BodyError> read_line(std::size_t max_len);

  ByteStream& stream_;
  std::size_t max_head_;
  std::string buffer_;  // received but not yet consumed
  std::string head_;    // the last head read
};

// Whether `received`, the first bytes of a connection, hold a whole request head (empty lines before
// the request line aside), or more bytes than a head may take: either way `read_head` needs no more.
bool holds_whole_head(std::string_view received, std::size_t max_head_bytes = RequestReader::kMaxHeadBytes);

// Whether the client asked for an interim "100 Continue" before sending its body.
bool expects_continue(const RequestHead& head);

// Whether the head announces, by Content-Length, a body longer than `cap`.
bool announces_more_than(const RequestHead& head, std::size_t cap);

}  // namespace vellicor::hooks
