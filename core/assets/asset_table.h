#pragma once
// The format of the page's assets as compiled into the program: brotli-compressed blobs in a
// perfect-hash table, generated at build time by tools/embed_assets and read by the asset scheme.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::assets {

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

enum class AssetError { not_found, corrupt };

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key);

struct PerfectHash {
  std::uint32_t seed = 0;
  std::vector<std::int32_t> slots;  // twice as many as keys, or more when a key set needs it
};
// Finds a seed under which every key has a slot of its own. Keys must be distinct.
PerfectHash build_perfect_hash(std::span<const std::string> keys);

const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

}  // namespace vellicor::assets
