#pragma once
// Part of the test kit (see kit.h): a plain blocking HTTP/1.1 client on the loopback address for the
// tests and benchmarks of the hook server and of whoever talks to it. It sends raw bytes, so requests
// can be as odd as a test needs, and reads the reply until the server closes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/unique_fd.h"

namespace vellicor::testing {

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::size_t count_headers(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

// A TCP connection to 127.0.0.1:`port` (no delay, close-on-exec), for tests that send by hand.
std::expected<UniqueFd, std::string> connect_loopback(std::uint16_t port);

// One connection: send `request`, read everything until the server closes, parse the reply.
std::expected<HttpReply, std::string> exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A POST with a Content-Length, the given extra header lines ("Name: value") and body.
std::string post(std::string_view target, std::string_view body, const std::vector<std::string>& header_lines);

// The same with one "X-Vellicor-Token" header.
std::string post_with_token(std::string_view target, std::string_view token, std::string_view body);

}  // namespace vellicor::testing
