/*
 * Reads and replaces whole files through POSIX calls, returning system errors as values. A write
 * goes to a temporary file that takes over the real name only after every earlier step has
 * succeeded. Damaged files are renamed, not deleted, and keep_unreadable is set_aside with a fixed
 * reason and the current time.
 */
#include "core/base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/clock.h"
#include "core/base/ids.h"
#include "core/base/unique_fd.h"

namespace vellicor {

namespace fs = std::filesystem;

std::expected<void, std::error_code> write_file_atomic(const fs::path& path, std::string_view bytes) {
  // Same folder as the target, because rename cannot cross file systems.
  fs::path tmp = path;
  tmp += ".tmp-" + new_temp_suffix();
  // O_EXCL refuses an existing name, so the unlink below only ever concerns a file this call
  // created.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(last_os_error());
  auto written = write_all(fd.get(), bytes);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file. Each step runs only if `written` still holds success, so the first
  // error is the one returned.
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(last_os_error());
  if (written) written = fd.close();
  if (written && ::rename(tmp.c_str(), path.c_str()) != 0) written = std::unexpected(last_os_error());
  if (!written) {
    // The error is already stored, so this cleanup cannot change it through errno.
    fd.reset();
    ::unlink(tmp.c_str());
    return written;
  }
  // Make the rename itself durable; failure here does not undo the write.
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) ::fsync(folder.get());
  return {};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(last_os_error());
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A folder opens for reading without error and fails here instead.
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string read_file_or_empty(const fs::path& path) { return read_file(path).value_or(std::string()); }

std::expected<fs::path, std::error_code> keep_unreadable(const fs::path& path) {
  return set_aside(path, "unreadable", now_ms());
}

std::expected<fs::path, std::error_code> set_aside(const fs::path& path, std::string_view why, std::int64_t ms) {
  fs::path target = path;
  // Unlike `/=`, `+=` adds no separator, so the file stays in its folder.
  target += "." + std::string(why) + "-" + std::to_string(ms);
  if (::rename(path.c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
  return target;
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace vellicor
