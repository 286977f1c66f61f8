#pragma once
// The brotli coding of asset blobs: the embedder compresses, the asset scheme decompresses.

#include <expected>
#include <string>
#include <string_view>

#include "core/assets/asset_table.h"

namespace vellicor::assets {

// At the highest quality; fails only when the encoder does.
std::expected<std::string, AssetError> compress_asset(std::string_view bytes);

// The entry's bytes; `corrupt` unless the stream decodes to exactly `entry.size` bytes.
std::expected<std::string, AssetError> decompress_asset(const AssetEntry& entry);

}  // namespace vellicor::assets
