/*
 * Builds HTTP/1.1 requests as raw text, sends them over blocking TCP sockets and parses what comes
 * back. An exchange opens a loopback connection, writes the whole request, gathers reply bytes
 * until the server closes, the cap is reached or an error stops it, and only then parses them in
 * one pass. Nothing is shared between calls: the caller owns the socket and the sending code
 * borrows its descriptor. Failures travel back as error strings, which often carry the bytes
 * received so far.
 */
#include "core/hooks/http_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/base/try.h"
#include "core/os/wait_ready.h"

namespace vellicor::hooks {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower has undefined behaviour for a negative char, which bytes above 127
    // can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Each turn of the loop parses one reply head. A 100 reply moves the view past its blank line and
// tries again, so a final reply must follow it or the result is "incomplete reply".
std::expected<HttpReply, std::string> parse_reply(std::string_view raw) {
  // Interim replies (100 Continue) come before the final one.
  for (;;) {
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::unexpected("incomplete reply: " + std::string(raw));
    std::string_view head = raw.substr(0, head_end);
    std::string_view rest = raw.substr(head_end + 4);
    const auto line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    // The prefix takes 9 characters and the code 3, so 12 is the least length that makes the
    // substr below yield a full code.
    if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12) {
      return std::unexpected("bad status line: " + std::string(status_line));
    }
    const std::string_view code = status_line.substr(9, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::unexpected("bad status line: " + std::string(status_line));
    }
    HttpReply reply;
    reply.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (reply.status == 100) {
      raw = rest;
      continue;
    }
    // A head with no header lines has no line break after the status line, so there is nothing
    // left to split.
    head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!head.empty()) {
      const auto end = head.find("\r\n");
      const std::string_view line = head.substr(0, end);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::unexpected("bad header: " + std::string(line));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      // The last header line has no line break of its own, because the head was cut before the
      // blank line.
      if (end == std::string_view::npos) break;
      head.remove_prefix(end + 2);
    }
    // The body is whatever follows the blank line; Content-Length and chunked framing are not
    // interpreted.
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

// Returns the first match in arrival order; repeated headers stay separate entries, which
// count_headers can reveal.
std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequal(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<HttpAddress> parse_http_address(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const auto slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  HttpAddress out;
  out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // The port's colon comes after the closing bracket of an IPv6 host.
  const auto colon = authority.starts_with('[') ? authority.find(':', authority.find(']')) : authority.rfind(':');
  out.host = std::string(authority.substr(0, colon));
  out.port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
  return out;
}

std::expected<UniqueFd, std::string> connect_to(const std::string& host, const std::string& port,
                                                std::optional<std::chrono::milliseconds> send_limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // getaddrinfo takes a numeric IPv6 address without the brackets that URLs put round it.
  const std::string name = bracketed ? host.substr(1, host.size() - 2) : host;
  if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return std::unexpected("cannot resolve " + host);
  }
  UniqueFd socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // errno is saved right after each call, since freeaddrinfo below could overwrite it before the
  // message is built.
  int error = errno;
  bool connected = false;
  if (socket) {
    const int one = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connect, because on Linux the send timeout also bounds connecting.
    if (send_limit) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*send_limit).count();
      // timeval wants whole seconds and the remainder in microseconds: 1500 ms becomes 1 and
      // 500000.
      const timeval limit{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
      ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    connected = ::connect(socket.get(), found->ai_addr, found->ai_addrlen) == 0;
    error = errno;
  }
  ::freeaddrinfo(found);
  if (!socket) return std::unexpected(std::string("socket: ") + std::strerror(error));
  if (!connected) return std::unexpected(std::string("connect: ") + std::strerror(error));
  return socket;
}

std::expected<UniqueFd, std::string> connect_loopback(std::uint16_t port) {
  return connect_to("127.0.0.1", std::to_string(port));
}

std::expected<HttpReply, std::string> send_and_read(int fd, std::string_view request, std::chrono::milliseconds timeout,
                                                    std::size_t max_reply_bytes) {
  while (!request.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the server may answer before taking everything; read what it said
    }
    // send may take only part of the data, so the loop goes on with the rest.
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string raw;
  // One deadline, set after sending, covers the whole reply, so a server that trickles bytes does
  // not renew the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[16384];
  while (raw.size() < max_reply_bytes) {
    const os::Ready ready = os::wait_ready(fd, os::Want::readable, nullptr, deadline);
    if (ready == os::Ready::timed_out) return std::unexpected("timed out; received: " + raw);
    if (ready != os::Ready::yes) return std::unexpected("waiting for the reply failed; received: " + raw);
    // Asking for no more than the room left keeps the reply from growing past the cap.
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, max_reply_bytes - raw.size()), 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes, such as a reset, still lets them be parsed; with none, the
      // error itself is the result.
      if (raw.empty()) return std::unexpected(std::string("recv: ") + std::strerror(errno));
      break;
    }
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return parse_reply(raw);
}

std::expected<HttpReply, std::string> exchange(std::uint16_t port, std::string_view request,
                                               std::chrono::milliseconds timeout) {
  // The socket must stay in scope until the reply is read, as send_and_read gets only its raw
  // descriptor.
  const auto socket = VELLICOR_TRY(connect_loopback(port));
  return send_and_read(socket.get(), request, timeout);
}

std::string post(std::string_view target, std::string_view body, const std::vector<std::string>& header_lines,
                 std::string_view host) {
  std::string out = "POST " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  // Lines are passed without a line ending, as it is added here. No Connection header is written
  // unless the caller gives one.
  for (const auto& line : header_lines) out += line + "\r\n";
  // The length counts bytes, so "{}" gives 2; the empty line ends the head.
  out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string post_with_token(std::string_view target, std::string_view token, std::string_view body) {
  return post(target, body, {"X-Vellicor-Token: " + std::string(token)});
}

}  // namespace vellicor::hooks
