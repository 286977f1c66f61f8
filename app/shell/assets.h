#pragma once
// How a request of the web view finds one of the page's assets in the embedded table
// (core/assets) and what goes with it: its type and, for pages, the content security policy.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/assets/asset_table.h"

namespace vellicor::shell {

using assets::AssetEntry;
using assets::AssetError;
using assets::AssetTable;

class AssetWarmer;

struct AssetResponse {
  std::string key;
  std::string body;
  std::string mime_type;
  // The Content-Security-Policy header; only HTML pages carry one.
  std::optional<std::string> content_security_policy;
};

// Serves the request path of the app scheme: a trailing "/" is removed, percent-escapes are
// decoded once, an empty path means the page; otherwise the asset under that path, else the path
// with ".html", else the path followed by "/index.html", else the page itself. A body that
// `warmed` holds is taken from it instead of being decompressed.
std::expected<AssetResponse, AssetError> serve_asset(const AssetTable& table, std::string_view request_path,
                                                     std::string_view base_policy, AssetWarmer* warmed = nullptr);

// Percent-escapes decoded once; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

std::string mime_type_for(std::string_view key);

// `base_policy` with the hash-sources appended to its script-src directive.
std::string policy_with_script_hashes(std::string_view base_policy, std::span<const std::string_view> hashes);

}  // namespace vellicor::shell
