#include "core/brain/brain_file.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "core/base/clock.h"
#include "core/base/files.h"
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

// Where SQLite keeps the file's journals: beside the file, a symbolic link to it followed.
std::string journals_of(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    auto target = std::filesystem::canonical(path, ec);
    if (!ec) return target.string();
  }
  return path.string();
}

// A file of no bytes, which SQLite reads as a new database.
bool empty_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  return !ec && size == 0;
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

bool wal_without_shm(const std::filesystem::path& path) {
  const std::string journals = journals_of(path);
  return file_size_or_zero(journals + "-wal") > 0 && !something_at(journals + "-shm");
}

SqlResult<BrainFile> inspect_brain_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) && !std::filesystem::exists(path, ec))
    return std::unexpected(refusal(path, "is a symbolic link to a missing file"));
  // An empty file is read as it is, whatever is beside it: opening an empty database, SQLite
  // deletes a -wal or journal beside it, even on a read-only connection.
  const bool empty = empty_file(path);
  const std::string journals = journals_of(path);
  const bool wal_frames = !empty && file_size_or_zero(journals + "-wal") > 0;
  const bool journal = !empty && something_at(journals + "-journal");
  if (journal || (wal_frames && !something_at(journals + "-shm"))) {
    // A rollback journal is hot when its writer stopped inside a commit (our own first commit, the
    // schema's or the switch to WAL, included). Whoever reads the file next rolls it back first, so
    // the file is judged as that leaves it: from the pages the journal restores. A -wal without its
    // -shm is read by its next reader through a -shm made anew from the -wal's frames. SQLite does
    // both here too, but into memory only; the file and its journals stay as they are.
    auto overlay = OverlayConnection::open(path);
    if (!overlay) return std::unexpected(refusal(path, "could not be checked: " + overlay.error().message()));
    return judged((*overlay)->db(), path);
  }
  // mode=ro: nothing is written and nothing checkpointed. With frames in a -wal beside the file:
  // readonly_shm=1, so the -shm is never made or written (the -wal is read into private memory).
  // Without them, the file holds all there is: immutable=1 reads it without locks or a -shm (a
  // WAL-mode file closed by its last user has neither file beside it, and a read-only connection
  // could not make them), and never looks beside it.
  const std::string uri = "file:" + uri_path(path) + (wal_frames ? "?mode=ro&readonly_shm=1" : "?mode=ro&immutable=1");
  auto db = Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return std::unexpected(refusal(path, "could not be checked: " + db.error().message()));
  return judged(*db, path);
}

SqlResult<std::vector<std::string>> set_aside_orphaned_journals(const std::filesystem::path& path) {
  std::vector<std::string> told;
  if (something_at(path) && !empty_file(path)) return told;
  const std::string journals = journals_of(path);
  const std::int64_t ms = now_ms();
  const auto moved = [&](const std::filesystem::path& file) -> SqlResult<std::filesystem::path> {
    auto kept = set_aside(file, "orphaned", ms);
    if (!kept)
      return std::unexpected(SqlError{file.string() + " was found without its brain and could not be set aside: " +
                                      error_text(kept.error()) + "; it was left as it is"});
    return *kept;
  };
  for (const std::string_view suffix : {"-wal", "-journal"}) {
    const std::filesystem::path journal = journals + std::string(suffix);
    if (!something_at(journal)) continue;
    auto kept = VELLICOR_TRY(moved(journal));
    std::string line = journal.string() + " was found without its brain (" + path.string() +
                       " is missing or empty); it was kept as " + kept.string();
    // The -shm indexes its -wal's frames: it goes with it.
    if (const std::filesystem::path shm = journals + "-shm"; suffix == "-wal" && something_at(shm)) {
      auto shm_kept = VELLICOR_TRY(moved(shm));
      line += ", its -shm as " + shm_kept.string();
    }
    told.push_back(std::move(line));
  }
  return told;
}

}  // namespace vellicor::brain
