#pragma once
// A plain blocking HTTP/1.1 client for whoever talks to the hook server from outside the program: the
// brain MCP server's notify poster, the simulators that call hooks the way the agents do, and the
// tests and benchmarks of the hook server. It sends raw bytes, so requests can be as odd as a test
// needs, and reads the reply until the server closes or a given amount has come. Whatever the server
// answers gives a reply or an error, never an exception.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/unique_fd.h"

namespace vellicor::hooks {

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::size_t count_headers(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

// The parts of "http://host[:port][/target]" (port 80 and target "/" when left out; an IPv6 host
// keeps its brackets); nullopt for any other scheme.
struct HttpAddress {
  std::string host;
  std::string port;
  std::string target;
};
std::optional<HttpAddress> parse_http_address(std::string_view url);

// A TCP connection (no delay, close-on-exec) to `host`:`port`, a name or a numeric address (an IPv6
// one with or without its brackets). With `send_limit`, connecting and each send give up after it.
std::expected<UniqueFd, std::string> connect_to(const std::string& host, const std::string& port,
                                                std::optional<std::chrono::milliseconds> send_limit = std::nullopt);

// A connection to 127.0.0.1:`port`, for tests that send by hand.
std::expected<UniqueFd, std::string> connect_loopback(std::uint16_t port);

// On an open connection: send `request`, read until the server closes or `max_reply_bytes` have come,
// parse the reply. A reply cut at the cap keeps its body as far as it came; one whose head does not
// fit is an error.
std::expected<HttpReply, std::string> send_and_read(int connection, std::string_view request,
                                                    std::chrono::milliseconds timeout,
                                                    std::size_t max_reply_bytes = SIZE_MAX);

// One connection to 127.0.0.1:`port`: `send_and_read`.
std::expected<HttpReply, std::string> exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A POST to `host` with a Content-Length, the given extra header lines ("Name: value") and body, sent as
// JSON.
std::string post(std::string_view target, std::string_view body, const std::vector<std::string>& header_lines,
                 std::string_view host = "127.0.0.1");

// The same with one "X-Vellicor-Token" header.
std::string post_with_token(std::string_view target, std::string_view token, std::string_view body);

}  // namespace vellicor::hooks
