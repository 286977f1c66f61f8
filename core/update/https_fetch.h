#pragma once
// Fetches one resource over HTTPS for the updater: https only (redirects too, followed here one by
// one so each target is checked), TLS verification always on, limits on time and size.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vellicor::update {

struct FetchOptions {
  // Certificates to trust instead of the system's (a test's own authority); never "trust anything".
  std::optional<std::filesystem::path> ca_file{};
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  std::size_t max_bytes = 1 << 20;
  int max_redirects = 5;
};

// The body of a successful (2xx) answer, or an error text: "the update download URL {} does not use
// the `https` protocol"; "Download request failed with status: {}" (e.g. "404 Not Found"); a size,
// time or transport failure.
std::expected<std::string, std::string> fetch_https(const std::string& url, const FetchOptions& options);

}  // namespace vellicor::update
