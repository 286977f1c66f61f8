/*
 * Sends raw HTTP requests over a fresh loopback connection and parses what comes back. An exchange
 * connects, sends the request, collects bytes until the server closes, and only then parses them
 * as a whole. Failures to connect, wait or parse come back as error strings. The request builders
 * only assemble text, so a test can equally pass a malformed request of its own.
 */
#include "core/testing/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/os/wait_ready.h"

namespace vellicor::testing {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Works on views into the raw text and copies only what goes into the reply, so nothing returned
// points into the input.
std::expected<HttpReply, std::string> parse_reply(std::string_view raw) {
  // Interim replies (100 Continue) come before the final one.
  for (;;) {
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::unexpected("incomplete reply: " + std::string(raw));
    std::string_view head = raw.substr(0, head_end);
    std::string_view rest = raw.substr(head_end + 4);
    const auto line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    // Twelve characters are the nine of "HTTP/1.1 " plus a three-digit status, which is what the
    // substr(9, 3) below reads.
    if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12) {
      return std::unexpected("bad status line: " + std::string(status_line));
    }
    HttpReply reply;
    reply.status = std::stoi(std::string(status_line.substr(9, 3)));
    if (reply.status == 100) {
      // Drops the interim head and parses again from the byte after its blank line.
      raw = rest;
      continue;
    }
    // Without a line break the head is just the status line, and the reply has no headers.
    head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!head.empty()) {
      const auto end = head.find("\r\n");
      const std::string_view line = head.substr(0, end);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::unexpected("bad header: " + std::string(line));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      // The head was cut before its blank line, so the last header has no line break after it.
      if (end == std::string_view::npos) break;
      head.remove_prefix(end + 2);
    }
    // Everything after the head is the body. It is not measured against Content-Length, and
    // chunked framing would stay in it.
    reply.body = std::string(rest);
    return reply;
  }
}

}  // namespace

std::size_t HttpReply::count_headers(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& [k, v] : headers) n += iequal(k, name) ? 1 : 0;
  return n;
}

// Returns the first match when a header is repeated; count_headers tells whether there is more
// than one.
std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequal(k, name)) return v;
  }
  return std::nullopt;
}

std::expected<UniqueFd, std::string> connect_loopback(std::uint16_t port) {
  // The owner closes the socket on the error returns below.
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  }
  return socket;
}

std::expected<HttpReply, std::string> exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds timeout) {
  const auto socket = connect_loopback(port);
  if (!socket) return std::unexpected(socket.error());
  const int fd = socket->get();
  while (!request.empty()) {
    const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the server may answer before taking everything; read what it said
    }
    // A send may take only part of the request, so the next round continues with the rest.
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string raw;
  // One deadline covers the whole reply, so a server that trickles bytes cannot extend it. It
  // starts after the request has been sent.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[16384];
  for (;;) {
    const os::Ready ready = os::wait_ready(fd, os::Want::readable, nullptr, deadline);
    if (ready == os::Ready::timed_out) return std::unexpected("timed out; received: " + raw);
    if (ready != os::Ready::yes) return std::unexpected("waiting for the reply failed; received: " + raw);
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (raw.empty()) return std::unexpected(std::string("recv: ") + std::strerror(errno));
      // A connection reset after some bytes have arrived still leaves a reply worth parsing;
      // parse_reply rejects it if the head is incomplete.
      break;
    }
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return parse_reply(raw);
}

std::string post(std::string_view target, std::string_view body, const std::vector<std::string>& header_lines) {
  std::string out = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // The line ending is added here, so callers pass header lines without one.
  for (const auto& line : header_lines) out += line + "\r\n";
  out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string post_with_token(std::string_view target, std::string_view token, std::string_view body) {
  return post(target, body, {"X-Vellicor-Token: " + std::string(token)});
}

}  // namespace vellicor::testing
