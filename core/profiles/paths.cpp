/*
 * Resolves links and dots before paths are shown or compared.
 */
#include "core/profiles/paths.h"

#include "core/base/text.h"

namespace vellicor::profiles {

namespace fs = std::filesystem;

namespace {

// A path that can't be resolved, such as a missing one, keeps its spelling.
std::string canonical_bytes(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  return ec ? path.native() : canonical.native();
}

}  // namespace

std::string normalize_path(const fs::path& path) { return lossy_utf8(canonical_bytes(path)); }

// Compares raw bytes, without the lossy_utf8 step.
bool same_path(const fs::path& a, const fs::path& b) { return canonical_bytes(a) == canonical_bytes(b); }

}  // namespace vellicor::profiles
