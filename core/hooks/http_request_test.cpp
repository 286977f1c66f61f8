/*
 * Exercises the request reader against in-memory streams, mostly through tables of raw requests
 * and expected results. `head_of` and `body_of` build a stream and a reader for one input and
 * return an owned result, so a case needs no set-up of its own. Tests that look at how much was
 * taken from the stream, or at views into the reader, build both by hand to keep them alive. Some
 * inputs run with more than one chunk size, so that the result is shown not to depend on it.
 */
#include "core/hooks/http_request.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/hooks/test_memory_stream.h"

namespace vellicor::hooks {
namespace {

using namespace std::string_literals;

// The returned head holds its own strings, so it outlives the stream and the reader that end here.
std::expected<RequestHead, HeadError> head_of(std::string input, std::size_t chunk = 4096) {
  MemoryStream stream(std::move(input), chunk);
  RequestReader reader(stream);
  return reader.read_head();
}

TEST(RequestReader, KeepsTheTargetAndHeaderValuesAsSent) {
  for (const std::size_t chunk : {1, 3, 4096}) {
    const auto head = head_of(
        "POST /agent/notice/a%2Fb?x=%41 HTTP/1.1\r\n"
        "Host: x\r\n"
        "X-Vellicor-Token: \t%41bc \r\n"
        "x-vellicor-token: second\r\n"
        "\r\n",
        chunk);
    ASSERT_TRUE(head) << chunk;
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->target, "/agent/notice/a%2Fb?x=%41");
    EXPECT_EQ(head->version, "HTTP/1.1");
    ASSERT_EQ(head->headers.size(), 3u);
    EXPECT_EQ(head->header("X-VELLICOR-TOKEN"), "%41bc");  // first one, blanks trimmed, not decoded
    EXPECT_EQ(head->header("missing"), std::nullopt);
  }
}

TEST(RequestReader, AcceptsBareLineFeedsAndLeadingEmptyLines) {
  // The two leading breaks use both forms, so three bytes are dropped before `GET`. The head then
  // ends at the bare `\n\n`.
  const auto head = head_of("\r\n\nGET /x HTTP/1.0\nA: 1\n\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->version, "HTTP/1.0");
  EXPECT_EQ(head->header("a"), "1");
}

TEST(RequestReader, RefusesMalformedHeads) {
  // Each head is whole, so the refusal comes from its content. Two fields leave no second space,
  // four put `y HTTP/1.1` in the version, and a double space makes the target empty. The folded
  // line `  2` has no colon, and `Host ` with its blank is not a token. The NUL case needs the `s`
  // suffix, since a plain literal would end at the NUL when turned into a string.
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"two fields", "POST /x\r\n\r\n"},
      {"four fields", "POST /x y HTTP/1.1\r\n\r\n"},
      {"double space", "POST  /x HTTP/1.1\r\n\r\n"},
      {"other version", "POST /x HTTP/2.0\r\n\r\n"},
      {"lower-case version", "POST /x http/1.1\r\n\r\n"},
      {"method with a slash", "PO/ST /x HTTP/1.1\r\n\r\n"},
      {"control byte in target", "POST /a\x01 HTTP/1.1\r\n\r\n"},
      {"header without colon", "POST /x HTTP/1.1\r\nHost\r\n\r\n"},
      {"blank before colon", "POST /x HTTP/1.1\r\nHost : x\r\n\r\n"},
      {"folded line", "POST /x HTTP/1.1\r\nA: 1\r\n  2\r\n\r\n"},
      {"empty name", "POST /x HTTP/1.1\r\n: x\r\n\r\n"},
      {"NUL in value", "POST /x HTTP/1.1\r\nA: a\0b\r\n\r\n"s},
      {"bare CR in value", "POST /x HTTP/1.1\r\nA: a\rb\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const auto head = head_of(c.input);
    ASSERT_FALSE(head) << c.name;
    EXPECT_EQ(head.error(), HeadError::malformed) << c.name;
  }
}

TEST(RequestReader, CapsTheHeadSize) {
  std::string big = "POST /x HTTP/1.1\r\n";
  while (big.size() < RequestReader::kMaxHeadBytes) big += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  // Without an end the reader gives up at the cap instead of reading on.
  MemoryStream endless(big + big + big);
  RequestReader reader(endless);
  const auto head = reader.read_head();
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), HeadError::too_large);
  // The reader goes on only while it holds at most 32 KiB, and one read adds at most 16 KiB, so it
  // stops by 48 KiB, below the 64 KiB asserted.
  EXPECT_LT(endless.consumed(), 2 * RequestReader::kMaxHeadBytes);

  // Endless empty lines count as well.
  const auto blank = head_of(std::string(3 * RequestReader::kMaxHeadBytes, '\n'));
  // Here `buffer_` is emptied on each pass, so only the count of dropped bytes can reach the cap.
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), HeadError::too_large);
}

// `lines` counts the `X-Token` line, so 3 gives `X-Token: t`, `A: 1` and `A:b`. `last` comes after
// them and has to bring its own line end. 5,000 lines take about 25,000 bytes, under the cap of
// 32,768.
std::string head_with_lines(std::size_t lines, std::string_view last) {
  std::string head = "POST /x HTTP/1.1\r\nX-Token: t\r\n";
  for (std::size_t i = 1; i < lines; ++i) head += i == 1 ? "A: 1\r\n" : "A:b\r\n";  // 5,000 fit in the head
  return head + std::string(last) + "\r\n";
}

TEST(HeadText, FindsAHeaderWithoutLookingPastItAndBoundsTheLines) {
  // Parsed whole, a head may hold kMaxHeaderLines header lines.
  EXPECT_TRUE(head_of(head_with_lines(kMaxHeaderLines, "")));
  EXPECT_EQ(head_of(head_with_lines(kMaxHeaderLines + 1, "")), std::unexpected(HeadError::too_large));
  EXPECT_EQ(head_of(head_with_lines(3, "broken\r\n")), std::unexpected(HeadError::malformed));

  const struct {
    const char* name;
    std::string head;
    std::string_view wanted;
    std::expected<std::optional<std::string_view>, HeadError> found;
  } cases[] = {
      {"first line, a broken line later", head_with_lines(5'000, "broken\r\n"), "x-token",
       std::optional<std::string_view>("t")},
      {"the first of several", head_with_lines(kMaxHeaderLines, ""), "A", std::optional<std::string_view>("1")},
      {"missing", head_with_lines(kMaxHeaderLines, ""), "B", std::nullopt},
      {"past the allowed lines", head_with_lines(kMaxHeaderLines, "B: 1\r\n"), "B",
       std::unexpected(HeadError::too_large)},
      {"missing among too many lines", head_with_lines(5'000, ""), "B", std::unexpected(HeadError::too_large)},
      {"a name is matched whole", head_with_lines(2, "X-Token-2: u\r\n"), "X-Token-2",
       std::optional<std::string_view>("u")},
  };
  for (const auto& c : cases) {
    MemoryStream stream(c.head);
    RequestReader reader(stream);
    // `text` views memory of `reader`, which therefore has to live until the last check.
    const auto text = reader.read_head_text();
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(text->method(), "POST") << c.name;
    EXPECT_EQ(text->first_header(c.wanted), c.found) << c.name;
  }
}

TEST(RequestReader, ReportsAnEarlyEnd) {
  const auto head = head_of("POST /x HTTP/1.1\r\nHost: x\r\n");
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), HeadError::closed);
}

std::expected<std::string, BodyError> body_of(std::string input, std::size_t cap, std::size_t chunk = 4096) {
  MemoryStream stream(std::move(input), chunk);
  RequestReader reader(stream);
  const auto head = reader.read_head();
  // A refused head would also show up as `unreadable`, so a case expecting that error needs a
  // valid head to mean anything.
  if (!head) return std::unexpected(BodyError::unreadable);
  return reader.read_body(*head, cap);
}

TEST(RequestReader, ReadsBodiesUpToTheCapAndRefusesLongerOnes) {
  // `length beyond cap, nothing sent` tells `too_large` from `unreadable`: the length alone has to
  // decide. In the chunked cases 5 and 6 bytes make 11, which passes a cap of 11; with a cap of 10
  // the second chunk is refused as 6 > 10 - 5. `chunked over length` reads `hi` although
  // Content-Length says 1. The size with 17 hexadecimal digits is 2^64, one more than 64 bits can
  // hold.
  const struct {
    const char* name;
    std::string input;
    std::size_t cap;
    std::expected<std::string, BodyError> body;
  } cases[] = {
      {"no length", "POST /x HTTP/1.1\r\n\r\nignored", 100, ""},
      {"length", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 100, "hello"},
      {"length at the cap", "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world", 11, "hello world"},
      {"length beyond cap", "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world", 5,
       std::unexpected(BodyError::too_large)},
      {"length beyond cap, nothing sent", "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 5,
       std::unexpected(BodyError::too_large)},
      {"repeated equal lengths", "POST /x HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nhi", 100, "hi"},
      {"short body", "POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\nhello", 100, std::unexpected(BodyError::unreadable)},
      {"conflicting lengths", "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nhi!", 100,
       std::unexpected(BodyError::bad_framing)},
      {"signed length", "POST /x HTTP/1.1\r\nContent-Length: +2\r\n\r\nhi", 100,
       std::unexpected(BodyError::bad_framing)},
      {"length with letters", "POST /x HTTP/1.1\r\nContent-Length: 2x\r\n\r\nhi", 100,
       std::unexpected(BodyError::bad_framing)},
      {"huge length", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\nhi", 100,
       std::unexpected(BodyError::bad_framing)},
      {"chunked", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n",
       100, "hello world"},
      {"chunked beyond cap", "POST /x HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\nFFFFFF\r\n world", 8,
       std::unexpected(BodyError::too_large)},
      {"chunked at the cap",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 11,
       "hello world"},
      {"chunked one byte beyond cap",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 10,
       std::unexpected(BodyError::too_large)},
      {"chunked over length",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 100, "hi"},
      {"chunk without its line end", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhix\r\n0\r\n\r\n", 100,
       std::unexpected(BodyError::bad_framing)},
      {"bad chunk size", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhi\r\n0\r\n\r\n", 100,
       std::unexpected(BodyError::bad_framing)},
      {"chunk size overflow", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nhi", 100,
       std::unexpected(BodyError::bad_framing)},
      {"other coding", "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nhi", 100,
       std::unexpected(BodyError::bad_framing)},
      {"chunked cut short", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", 100,
       std::unexpected(BodyError::unreadable)},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {1, 4096}) {
      EXPECT_EQ(body_of(c.input, c.cap, chunk), c.body) << c.name << " chunk " << chunk;
    }
  }
}

TEST(RequestReader, RefusesALongBodyWithoutReadingIt) {
  const std::string body(100'000, 'a');
  char chunk_size[16];
  // 100,000 is written as `186a0`, the hexadecimal form a chunk size needs.
  std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", body.size());
  for (const std::string& request :
       {"POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + body,
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunk_size) + body + "\r\n0\r\n\r\n"}) {
    MemoryStream stream(request, 1000);
    RequestReader reader(stream);
    const auto head = reader.read_head();
    ASSERT_TRUE(head);
    EXPECT_EQ(reader.read_body(*head, 10'000), std::unexpected(BodyError::too_large));
    // The head and the chunk-size line lie within the first 1,000 bytes, so the refusal needs none
    // of the body that follows.
    EXPECT_LE(stream.consumed(), 2'000u);
  }
  // The limit itself is allowed: 11 exceeds 10, while 10 does not.
  EXPECT_TRUE(announces_more_than(*head_of("POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\n"), 10));
  EXPECT_FALSE(announces_more_than(*head_of("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n"), 10));
  EXPECT_FALSE(announces_more_than(*head_of("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"), 10));
}

TEST(RequestReader, KnowsWhenTheClientWaitsForContinue) {
  EXPECT_TRUE(expects_continue(*head_of("POST /x HTTP/1.1\r\nExpect: 100-Continue\r\n\r\n")));
  // The same header in an HTTP/1.0 request is ignored; the case above shows that the value is
  // matched without regard to case.
  EXPECT_FALSE(expects_continue(*head_of("POST /x HTTP/1.0\r\nExpect: 100-continue\r\n\r\n")));
  EXPECT_FALSE(expects_continue(*head_of("POST /x HTTP/1.1\r\n\r\n")));
}

}  // namespace
}  // namespace vellicor::hooks
