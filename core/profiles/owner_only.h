#pragma once
// Owner-only access on the folder that holds every profile: mode 0700, applied once and marked by
// the file `.owner-only-v1`. Profiles hold sign-in state; nobody but the user should read them.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vellicor::profiles {

inline constexpr std::string_view kOwnerOnlyMarker = ".owner-only-v1";
inline constexpr std::string_view kOwnerOnlyMarkerText = "Brenmoor set owner-only access on this folder.\n";

// Creates `folder` (with parents). When nothing exists at folder/.owner-only-v1 (a file, a folder,
// anything), applies owner-only access and writes the marker: true. With the marker present the
// folder is left alone: false. Without a marker written, the next call tries again.
std::expected<bool, std::error_code> restrict_owner_only(const std::filesystem::path& folder);

// Sets the folder's mode to 0700 (read, write and enter for its owner only).
std::expected<void, std::error_code> apply_owner_only_acl(const std::filesystem::path& folder);

}  // namespace vellicor::profiles
