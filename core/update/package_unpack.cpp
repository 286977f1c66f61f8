// Extraction: every entry the tar reader gives is judged by its name and kind, then made below the
// package's folder, its data written as it is inflated.

#include "core/update/package_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/try.h"
#include "core/base/unique_fd.h"
#include "core/update/gunzip_stream.h"
#include "core/update/tar_format.h"
#include "core/update/tar_reader.h"

namespace vellicor::update {

namespace {

using Result = std::expected<void, std::string>;

// A name as the user may read it: a NUL shows as "\0".
std::string shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0') {
      out.append("\\0");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The path's components, or nullopt when it is absolute, empty or uses "..".
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A link target relative to the link's own folder (`depth` folders below the package's top). ".."
// may only open the target, and may not climb above the top: after a name, ".." would climb from
// wherever that name leads, and a name may be another link.
bool link_stays_inside(std::string_view target, std::size_t depth) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t level = depth;
  bool named = false;
  while (!target.empty()) {
    const std::size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (named || level == 0) return false;
      --level;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// Opens (making it when missing) each folder of `parts` but the last, below `root`, never following
// a symbolic link; gives the descriptor of the last entry's folder.
std::expected<UniqueFd, std::string> open_parent(int root, const std::vector<std::string>& parts,
                                                 const std::string& name) {
  UniqueFd dir(fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(errno_text("the package entry " + name + " could not be unpacked"));
    }
    UniqueFd next(openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected("the package entry " + name + " goes through a link or a file");
    dir = std::move(next);
  }
  return dir;
}

// Writes the entry's data into a new file as the reader hands it out.
Result write_file(int parent, const std::string& last, const std::string& name, unsigned mode, TarReader& tar) {
  UniqueFd file(
      openat(parent, last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!file) return std::unexpected(errno_text("the package entry " + name + " could not be written"));
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto got = VELLICOR_TRY(tar.read_data(buffer));
    if (got == 0) break;
    if (auto wrote = write_all(file.get(), std::string_view(buffer.data(), got)); !wrote) {
      return std::unexpected("the package entry " + name + " could not be written: " + wrote.error().message());
    }
  }
  if (fchmod(file.get(), static_cast<mode_t>(mode)) != 0) {
    return std::unexpected(errno_text("the package entry " + name + " could not be written"));
  }
  return {};
}

Result make_folder(int parent, const std::string& last, const std::string& name) {
  if (mkdirat(parent, last.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("the package entry " + name + " could not be unpacked"));
  }
  UniqueFd dir(openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::unexpected("the package entry " + name + " is not a folder");
  return {};
}

Result make_link(int parent, const std::string& last, const std::string& name, const std::string& link,
                 std::size_t depth) {
  if (link.find('\0') != std::string::npos) {
    return std::unexpected("the package link " + name + " -> " + shown(link) + " has a NUL byte in its target");
  }
  if (!link_stays_inside(link, depth)) {
    return std::unexpected("the package link " + name + " -> " + link + " would leave its folder");
  }
  if (symlinkat(link.c_str(), parent, last.c_str()) != 0) {
    return std::unexpected(errno_text("the package link " + name + " could not be made"));
  }
  return {};
}

// Makes one entry below `root`. Only plain files, folders and links that stay inside are made;
// modes are kept to 0755 at most.
Result place_entry(int root, const TarEntry& entry, TarReader& tar) {
  const std::string& name = entry.name;
  // The system reads a name only up to its first NUL, so "..\0" would be taken as "..".
  if (name.find('\0') != std::string::npos) {
    return std::unexpected("the package entry " + shown(name) + " has a NUL byte in its name");
  }
  auto parts = components(name);
  if (!parts) return std::unexpected("the package entry " + name + " would leave its folder");
  if (parts->empty()) return {};  // the top folder itself ("./")

  auto parent = VELLICOR_TRY(open_parent(root, *parts, name));
  const std::string& last = parts->back();
  switch (entry.type) {
    case tar::kFile:
    case tar::kOldFile:
    case tar::kContiguous: return write_file(parent.get(), last, name, entry.mode & 0755, tar);
    case tar::kFolder: return make_folder(parent.get(), last, name);
    case tar::kSymlink: return make_link(parent.get(), last, name, entry.link, parts->size() - 1);
    default:
      return std::unexpected("the package entry " + name + " is of a kind that is not installed (type '" +
                             std::string(1, entry.type) + "')");
  }
}

}  // namespace

std::expected<void, std::string> unpack_package(std::string_view gzip_tar, const std::filesystem::path& folder,
                                                const UnpackLimits& limits) {
  if (mkdir(folder.c_str(), 0755) != 0)
    return std::unexpected(errno_text("the folder " + folder.string() + " could not be made"));
  UniqueFd root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected(errno_text("the folder " + folder.string() + " could not be opened"));

  GunzipStream input(gzip_tar, limits.max_unpacked_bytes);
  TarReader tar(input, limits.max_entries);
  for (;;) {
    auto entry = VELLICOR_TRY(tar.next());
    if (!entry) return {};
    if (auto placed = place_entry(root.get(), *entry, tar); !placed) return placed;
  }
}

}  // namespace vellicor::update
