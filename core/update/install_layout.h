#pragma once
// The installation layout that updates switch between:
//   <root>/versions/<version>/…   one folder per installed version (the package's contents)
//   <root>/current                a symbolic link to versions/<version>, replaced in one rename
// The program runs as <root>/current/<path inside the version folder>.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/update/package_unpack.h"

namespace vellicor::update {

struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path program;  // the running program's path inside its version folder, e.g. bin/brenmoor
};

// The layout that `executable` (the running program, links resolved or not) belongs to, or a text
// saying why it does not belong to one (a build folder, for example).
std::expected<InstallLayout, std::string> find_install_layout(const std::filesystem::path& executable);

// Unpacks the verified package into <root>/versions/<version> and points <root>/current at it. The
// program must be at the same place inside the new version. Gives the new program's path (through
// `current`). A failure leaves `current` as it was.
std::expected<std::filesystem::path, std::string> install_version(const InstallLayout& layout, std::string_view version,
                                                                  std::string_view verified_package,
                                                                  const UnpackLimits& limits = {});

}  // namespace vellicor::update
