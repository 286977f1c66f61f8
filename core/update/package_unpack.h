#pragma once
// Unpacks an update package (a gzip-compressed tar archive) into a new folder, entry by entry as the
// archive is inflated, so memory stays small whatever the package unpacks to. Every entry must stay
// inside the folder: absolute paths, "..", names or link targets holding a NUL byte, device files,
// FIFOs, hard links and symbolic links whose target leaves the folder (or uses ".." after a name)
// are refused, and nothing is ever written through a symbolic link.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vellicor::update {

struct UnpackLimits {
  // A real package unpacks to a few tens of MiB; this leaves room for it to grow several times over.
  std::size_t max_unpacked_bytes = std::size_t{256} << 20;
  std::size_t max_entries = 100000;
};

// `folder` must not exist yet; it is created. On failure the caller removes it.
std::expected<void, std::string> unpack_package(std::string_view gzip_tar, const std::filesystem::path& folder,
                                                const UnpackLimits& limits = {});

}  // namespace vellicor::update
