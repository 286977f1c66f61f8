#pragma once
// Comparing paths: two paths are the same when their canonical forms (symbolic links, "." and ".."
// resolved) are equal byte for byte. A path that cannot be made canonical (e.g. it does not exist)
// is used as given, so a trailing slash then still counts. Letter case matters.

#include <filesystem>
#include <string>

namespace vellicor::profiles {

// The canonical form of `path` as text (invalid UTF-8 shown as U+FFFD), or `path` as given when it
// cannot be made canonical.
std::string normalize_path(const std::filesystem::path& path);

// Compares the canonical forms' bytes (not the text of `normalize_path`, which may have merged
// different invalid bytes into U+FFFD).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vellicor::profiles
