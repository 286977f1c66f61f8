/*
 * Walks a folder tree without following symbolic links and stops at the first folder that cannot
 * be listed or searched, giving its path relative to the top and the system's error text; an empty
 * path means the top itself. Folders still to visit wait on a stack as relative paths, and each is
 * opened from the top's descriptor.
 */
#include "core/git/unreadable_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/base/files.h"
#include "core/base/unique_fd.h"

namespace vellicor::git {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads the last system error, so it must be called before anything else can overwrite errno.
UnreadableFolder unreadable(std::string path) { return UnreadableFolder{std::move(path), error_text(last_os_error())}; }

std::string joined(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

}  // namespace

std::optional<UnreadableFolder> first_unreadable_folder(const std::filesystem::path& top) {
  // Listing a folder takes read permission, and looking at or deleting what is in it search
  // permission.
  if (::access(top.c_str(), R_OK | X_OK) != 0) return unreadable("");
  const UniqueFd top_fd(::open(top.c_str(), kOpenFolder));
  if (!top_fd) return unreadable("");
  // Paths from the top, so the walk holds one descriptor however deep the folders go.
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    // openat refuses an empty path, so the top is opened as ".".
    const int fd = ::openat(top_fd.get(), folder.empty() ? "." : folder.c_str(), kOpenFolder);
    if (fd < 0) return unreadable(folder);
    // On success the listing owns fd and closedir closes it; on failure fd is still ours to close,
    // after the error text is taken.
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      const UnreadableFolder out = unreadable(folder);
      ::close(fd);
      return out;
    }
    std::optional<UnreadableFolder> found;
    for (;;) {
      // readdir returns null both at the end and on an error; only errno, cleared beforehand,
      // tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) {
        if (errno != 0) found = unreadable(folder);
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool is_folder = entry->d_type == DT_DIR;
      // Some file systems give no entry type, so it is looked up without following a link.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          found = unreadable(joined(folder, entry->d_name));
          break;
        }
        is_folder = S_ISDIR(st.st_mode);
      }
      if (!is_folder) continue;
      if (::faccessat(::dirfd(listing), entry->d_name, R_OK | X_OK, 0) != 0) {
        found = unreadable(joined(folder, entry->d_name));
        break;
      }
      folders.push_back(joined(folder, entry->d_name));
    }
    ::closedir(listing);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace vellicor::git
