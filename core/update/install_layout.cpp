/*
 * Finds the installation a running program belongs to and puts a new version beside the present
 * one. `find_install_layout` gives the root and the program's inner path, which `install_version`
 * then uses to place and check the new folder. The package is unpacked under a temporary name,
 * renamed to its version, and linked as `current` last, so the link never moves to a half-unpacked
 * folder.
 */
#include "core/update/install_layout.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/base/ids.h"

namespace vellicor::update {

namespace fs = std::filesystem;

namespace {

// The version becomes one part of a path, so a slash or ".." could lead out of `versions`.
// Refusing a leading dot also keeps versions apart from the ".incoming-" folders.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.front() != '.';
}

}  // namespace

std::expected<InstallLayout, std::string> find_install_layout(const fs::path& executable) {
  std::error_code error;
  // Resolves links, so a start through `current` shows the real folder: /opt/app/current/bin/tool
  // becomes /opt/app/versions/1.2.0/bin/tool.
  const fs::path real = fs::canonical(executable, error);
  if (error) return std::unexpected("the program's path " + executable.string() + " cannot be resolved");
  // Look for …/<root>/versions/<version>/<program> with <root>/current a link to that version.
  for (fs::path version_dir = real.parent_path(); version_dir.has_relative_path();
       version_dir = version_dir.parent_path()) {
    // In that example `bin` is passed over, then `1.2.0` matches, giving the root /opt/app and the
    // program bin/tool.
    if (version_dir.parent_path().filename() != "versions") continue;
    const fs::path root = version_dir.parent_path().parent_path();
    const fs::path current = root / "current";
    if (!fs::is_symlink(fs::symlink_status(current, error))) continue;
    // A version folder that `current` does not point to is no match, and the search goes on
    // upwards.
    if (fs::canonical(current, error) != version_dir || error) continue;
    return InstallLayout{root, fs::relative(real, version_dir)};
  }
  return std::unexpected("this copy of the program (" + real.string() +
                         ") is not installed in an update layout (<root>/versions/<version> with <root>/current)");
}

std::expected<fs::path, std::string> install_version(const InstallLayout& layout, std::string_view version,
                                                     std::string_view verified_package, const UnpackLimits& limits) {
  if (!is_plain_name(version)) return std::unexpected("the version " + std::string(version) + " is not a folder name");
  const fs::path versions = layout.root / "versions";
  const fs::path target = versions / version;
  std::error_code error;
  // A target that does not exist yet resolves to an empty path, which differs from a valid
  // `current`.
  if (fs::canonical(layout.root / "current", error) == fs::canonical(target, error)) {
    return std::unexpected("version " + std::string(version) + " is the one running");
  }
  // Lies beside the target, so the later rename stays within one folder and copies nothing.
  const fs::path incoming = versions / (".incoming-" + std::string(version) + "-" + new_temp_suffix());
  if (auto unpacked = unpack_package(verified_package, incoming, limits); !unpacked) {
    fs::remove_all(incoming, error);
    return std::unexpected(unpacked.error());
  }
  const fs::path program = incoming / layout.program;
  if (access(program.c_str(), X_OK) != 0) {
    fs::remove_all(incoming, error);
    return std::unexpected("the package has no program at " + layout.program.string());
  }
  // A version folder left by an earlier attempt is replaced; it is not the running one (checked above).
  fs::remove_all(target, error);
  // Fails if the old folder could not be emptied, so an error of the removal above shows up here.
  fs::rename(incoming, target, error);
  if (error) {
    fs::remove_all(incoming, error);
    return std::unexpected("the new version could not be put in place: " + error.message());
  }
  const fs::path link = layout.root / (".current-" + new_temp_suffix());
  // The link's target is relative, so it still holds if the whole root is moved.
  if (symlink((fs::path("versions") / version).c_str(), link.c_str()) != 0) {
    return std::unexpected(std::string("the new version could not be linked: ") + std::strerror(errno));
  }
  // Replaces the old link in one step: a program starting meanwhile finds the old version or the
  // new one.
  if (rename(link.c_str(), (layout.root / "current").c_str()) != 0) {
    // Taken first, as the removal below may change `errno`.
    const std::string reason = std::strerror(errno);
    fs::remove(link, error);
    return std::unexpected("the new version could not be switched to: " + reason);
  }
  return layout.root / "current" / layout.program;
}

}  // namespace vellicor::update
