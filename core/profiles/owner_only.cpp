/*
 * Creates the folder, looks for the marker and, if there is none, sets the mode and then writes
 * the marker.
 */
#include "core/profiles/owner_only.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/base/files.h"
#include "core/base/try.h"

namespace vellicor::profiles {

namespace fs = std::filesystem;

std::expected<void, std::error_code> apply_owner_only_acl(const fs::path& folder) {
  if (::chmod(folder.c_str(), S_IRWXU) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return {};
}

std::expected<bool, std::error_code> restrict_owner_only(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  // Doesn't follow links, so a dangling one counts as present.
  const auto marker = fs::symlink_status(folder / kOwnerOnlyMarker, ec);
  if (ec && marker.type() != fs::file_type::not_found) return std::unexpected(ec);
  if (fs::exists(marker)) return false;
  VELLICOR_TRY(apply_owner_only_acl(folder));
  // Comes last: a marker written before a failed chmod would stop later calls from trying again.
  VELLICOR_TRY(write_file_atomic(folder / kOwnerOnlyMarker, kOwnerOnlyMarkerText));
  return true;
}

}  // namespace vellicor::profiles
