#pragma once
// A connection to a database file whose writes never reach the disk. Its files are read from disk,
// but what SQLite writes to them (pages, truncations, a journal's removal) stays in the
// connection's own memory and is gone when it closes. So SQLite can do what any writer of the file
// would do first, such as rolling a hot journal back, and the file can be read as that leaves it,
// while the file and its journal stay byte for byte as they were.
//
// Locks: the file is held with a shared lock, as any reader holds it, so no other program commits
// to it while it is read; the locks a writer would take are only recorded.

#include <filesystem>
#include <memory>
#include <optional>

#include "core/brain/sqlite.h"

namespace vellicor::brain {

class OverlayConnection {
 public:
  // Opens the existing file at `path` (never creating one).
  static SqlResult<std::unique_ptr<OverlayConnection>> open(const std::filesystem::path& path);

  OverlayConnection(const OverlayConnection&) = delete;
  OverlayConnection& operator=(const OverlayConnection&) = delete;
  ~OverlayConnection();

  Connection& db() { return *db_; }

  struct Files;  // the files as this connection sees them, and the file system it reads them through

 private:
  OverlayConnection();

  std::unique_ptr<Files> files_;
  std::optional<Connection> db_;  // closed before the files go
};

}  // namespace vellicor::brain
