#pragma once
// The page's assets, compiled into the program as brotli-compressed blobs, and how a request of
// the web view finds one. The table is generated at build time from the page's build output.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::shell {

struct AssetEntry {
  std::string_view key;         // absolute path, e.g. "/index.html"
  std::string_view compressed;  // brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

// A perfect-hash table: `asset_hash(seed, key) % slots.size()` names the one slot that may hold
// the key; a slot holds an index into `entries`, or -1.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::int32_t> slots;
  std::uint32_t seed = 0;
  // Hash-sources ("'sha256-<base64>'") of every script among the assets, added to each page's policy.
  std::span<const std::string_view> script_hashes;
};

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key);

struct PerfectHash {
  std::uint32_t seed = 0;
  std::vector<std::int32_t> slots;  // twice as many as keys
};
// Finds a seed under which every key has a slot of its own. Keys must be distinct.
PerfectHash build_perfect_hash(std::span<const std::string> keys);

const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

struct AssetResponse {
  std::string key;
  std::string body;
  std::string mime_type;
  // The Content-Security-Policy header; only HTML pages carry one.
  std::optional<std::string> content_security_policy;
};

enum class AssetError { not_found, corrupt };

// Serves the request path of the app scheme: a trailing "/" is removed, percent-escapes are
// decoded once, an empty path means the page; otherwise the asset under that path, else the path
// with ".html", else the path followed by "/index.html", else the page itself.
std::expected<AssetResponse, AssetError> serve_asset(const AssetTable& table, std::string_view request_path,
                                                     std::string_view base_policy);

// Percent-escapes decoded once; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

std::string mime_type_for(std::string_view key);

// `base_policy` with the hash-sources appended to its script-src directive.
std::string policy_with_script_hashes(std::string_view base_policy, std::span<const std::string_view> hashes);

std::expected<std::string, AssetError> decompress_asset(const AssetEntry& entry);

}  // namespace vellicor::shell
