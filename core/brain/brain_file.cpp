#include "core/brain/brain_file.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "core/base/try.h"
#include "core/brain/connection_settings.h"
#include "core/brain/overlay_connection.h"

namespace vellicor::brain {

namespace {

// The path as the path of a "file:" URI: the characters a URI gives a meaning to, escaped.
std::string uri_path(const std::filesystem::path& path) {
  std::string out;
  for (const char c : path.string()) {
    switch (c) {
      case '%': out += "%25"; break;
      case '?': out += "%3f"; break;
      case '#': out += "%23"; break;
      default: out += c;
    }
  }
  return out;
}

std::uintmax_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

SqlError refusal(const std::filesystem::path& path, const std::string& why) {
  return SqlError{path.string() + " " + why + "; it was left as it is"};
}

// Judges the file open on `db`. The judgement's own refusal comes as it is; a failure of the
// library means the file could not be read.
SqlResult<BrainFile> judged(Connection& db, const std::filesystem::path& path) {
  if (auto ok = db.set_busy_timeout(kBusyTimeoutMs); !ok)
    return std::unexpected(refusal(path, "could not be checked: " + ok.error().message()));
  auto kind = judge_brain_file(db, path.string());
  if (!kind && kind.error().code() != 0)
    return std::unexpected(refusal(path, "could not be checked: " + kind.error().message()));
  return kind;
}

}  // namespace

bool something_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

SqlResult<BrainFile> inspect_brain_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) && !std::filesystem::exists(path, ec))
    return std::unexpected(refusal(path, "is a symbolic link to a missing file"));
  const bool wal_frames = file_size_or_zero(path.string() + "-wal") > 0;
  const bool journal = something_at(path.string() + "-journal");
  // Without its -shm a -wal cannot be read by a connection that may not make one.
  if (wal_frames && !something_at(path.string() + "-shm"))
    return std::unexpected(refusal(path, "could not be checked: its -wal has no -shm beside it"));
  if (journal) {
    // A rollback journal is hot when its writer stopped inside a commit (our own first commit, the
    // schema's or the switch to WAL, included). Whoever reads the file next rolls it back first, so
    // the file is judged as that leaves it: from the pages the journal restores. SQLite rolls it
    // back here too, but into memory only; the file and its journal stay as they are.
    auto overlay = OverlayConnection::open(path);
    if (!overlay) return std::unexpected(refusal(path, "could not be checked: " + overlay.error().message()));
    return judged((*overlay)->db(), path);
  }
  // mode=ro: nothing is written and nothing checkpointed. With frames in a -wal beside the file:
  // readonly_shm=1, so the -shm is never made or written (the -wal is read into private memory).
  // Without them, the file holds all there is: immutable=1 reads it without locks or a -shm (a
  // WAL-mode file closed by its last user has neither file beside it, and a read-only connection
  // could not make them).
  const std::string uri = "file:" + uri_path(path) + (wal_frames ? "?mode=ro&readonly_shm=1" : "?mode=ro&immutable=1");
  auto db = Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return std::unexpected(refusal(path, "could not be checked: " + db.error().message()));
  return judged(*db, path);
}

}  // namespace vellicor::brain
