#include "tools/fake-claude/hook_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/files.h"

namespace fake_claude {

using vellicor::Json;

std::optional<HttpHook> read_hook(const std::string& settings_path, std::string_view event) {
  auto text = vellicor::read_file(settings_path);
  if (!text) return std::nullopt;
  auto settings = vellicor::parse_strict(*text);
  if (!settings) return std::nullopt;
  const Json* entries = nullptr;
  try {
    entries = &settings->at("hooks").at(std::string(event));
    const Json& hook = entries->at(0).at("hooks").at(0);
    if (hook.value("type", "") != "http") return std::nullopt;
    HttpHook out;
    out.url = hook.at("url").get<std::string>();
    if (hook.contains("headers")) {
      for (const auto& [name, value] : hook.at("headers").items()) out.headers[name] = value.get<std::string>();
    }
    if (hook.contains("allowedEnvVars")) out.allowed_env = hook.at("allowedEnvVars").get<std::vector<std::string>>();
    if (hook.contains("timeout")) out.timeout = std::chrono::seconds(hook.at("timeout").get<int>());
    return out;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string substitute_env(std::string_view value, const std::vector<std::string>& allowed_env) {
  auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '$') {
      out += value[i++];
      continue;
    }
    std::size_t start = i + 1;
    std::size_t end = start;
    bool braced = start < value.size() && value[start] == '{';
    if (braced) {
      end = value.find('}', start);
      if (end == std::string_view::npos) {
        out += value.substr(i);
        break;
      }
      ++start;
    } else {
      while (end < value.size() && is_name_char(value[end])) ++end;
      if (end == start) {
        out += value[i++];
        continue;
      }
    }
    const std::string name(value.substr(start, end - start));
    if (std::find(allowed_env.begin(), allowed_env.end(), name) != allowed_env.end()) {
      if (const char* v = std::getenv(name.c_str())) out += v;
    }
    i = braced ? end + 1 : end;
  }
  return out;
}

namespace {

struct Address {
  std::string host;
  std::string port;
  std::string target;
};

std::optional<Address> parse_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const auto slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  Address out;
  out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  const auto colon = authority.rfind(':');
  out.host = std::string(authority.substr(0, colon));
  out.port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
  return out;
}

}  // namespace

std::expected<HttpResult, std::string> post_hook(const HttpHook& hook, const Json& body) {
  const auto address = parse_url(hook.url);
  if (!address) return std::unexpected("unsupported hook address " + hook.url);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return std::unexpected("cannot resolve " + address->host);
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!connected) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot connect: " + why);
  }
  const std::string payload = vellicor::dump_compact(body);
  std::string request =
      "POST " + address->target + " HTTP/1.1\r\nHost: " + address->host + ":" + address->port +
      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(payload.size()) +
      "\r\n";
  for (const auto& [name, value] : hook.headers)
    request += name + ": " + substitute_env(value, hook.allowed_env) + "\r\n";
  request += "\r\n" + payload;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return std::unexpected("send failed");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + hook.timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::close(fd);
      return std::unexpected("hook timed out");
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  HttpResult out;
  if (!reply.starts_with("HTTP/1.") || reply.size() < 12) return std::unexpected("bad reply");
  out.status = std::atoi(reply.c_str() + 9);
  const auto head_end = reply.find("\r\n\r\n");
  if (head_end != std::string::npos) out.body = reply.substr(head_end + 4);
  return out;
}

}  // namespace fake_claude
