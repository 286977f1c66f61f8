#include "core/assets/asset_table.h"

#include <algorithm>

namespace vellicor::assets {

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key) {
  std::uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  // FNV's low bits depend only on the low bits of the seed and of the bytes, so the remainder by a
  // small table size would leave the seed few ways to part two keys; mixing spreads every bit.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

PerfectHash build_perfect_hash(std::span<const std::string> keys) {
  constexpr std::uint32_t kSeedsPerSize = 1u << 20;
  PerfectHash hash;
  // Twice as many slots as keys; a larger table for a key set no seed separates.
  for (std::size_t size = std::max<std::size_t>(1, keys.size() * 2);; size += std::max<std::size_t>(1, keys.size())) {
    for (std::uint32_t seed = 0; seed < kSeedsPerSize; ++seed) {
      hash.seed = seed;
      hash.slots.assign(size, -1);
      bool clash = false;
      for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
        std::int32_t& slot = hash.slots[asset_hash(seed, keys[i]) % size];
        clash = slot >= 0;
        slot = static_cast<std::int32_t>(i);
      }
      if (!clash) return hash;
    }
  }
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
  if (table.slots.empty()) return nullptr;
  const std::int32_t index = table.slots[asset_hash(table.seed, key) % table.slots.size()];
  if (index < 0 || static_cast<std::size_t>(index) >= table.entries.size()) return nullptr;
  const AssetEntry& entry = table.entries[static_cast<std::size_t>(index)];
  return entry.key == key ? &entry : nullptr;
}

}  // namespace vellicor::assets
