#include "tools/vellicor-brain-mcp/notify.h"

#include <algorithm>
#include <vector>

#include "core/base/try.h"
#include "core/hooks/http_client.h"

namespace vellicor::brain_mcp {

namespace {

// The hook server's replies are a few dozen bytes; a reply is read no further than this.
constexpr std::size_t kMaxReplyBytes = 16 * 1024;

// A header value must not be able to start another header.
bool is_header_safe(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c != 0x7f; });
}

// 1 to 65535 in decimal digits.
bool is_port(std::string_view port) {
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

}  // namespace

bool is_loopback_http_address(std::string_view address) {
  const auto parsed = hooks::parse_http_address(address);
  return parsed && (parsed->host == "127.0.0.1" || parsed->host == "[::1]") && is_port(parsed->port);
}

std::expected<long, std::string> post_notice(const NoticePost& post) {
  if (!is_loopback_http_address(post.address)) return std::unexpected(std::string("not a loopback http address"));
  const hooks::HttpAddress address = *hooks::parse_http_address(post.address);
  std::vector<std::string> header_lines = {"Connection: close"};
  if (post.token && is_header_safe(*post.token)) header_lines.push_back("X-Vellicor-Token: " + *post.token);
  // One time limit: connecting and each send give up after it, and the reply is awaited for what is left.
  const auto deadline = std::chrono::steady_clock::now() + post.time_limit;
  const auto connection = VELLICOR_TRY(hooks::connect_to(address.host, address.port, post.time_limit));
  const std::string request =
      hooks::post(address.target, post.payload, header_lines, address.host + ":" + address.port);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const auto reply = VELLICOR_TRY(
      hooks::send_and_read(connection.get(), request, std::max(left, std::chrono::milliseconds(0)), kMaxReplyBytes));
  return reply.status;
}

}  // namespace vellicor::brain_mcp
