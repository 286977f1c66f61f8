#pragma once
// Looking at a database file before it is known to be the brain: read-only, so that a file of
// another program is left exactly as it was, its journals included.

#include <filesystem>
#include <string>
#include <vector>

#include "core/brain/schema.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

// Judges the file at `path` (judge_brain_file) through a connection that cannot change anything:
// read-only, never checkpointing and never making or writing a -shm. A -wal with its -shm beside
// it is read into private memory. A file with a rollback journal beside it, or with a -wal but no
// -shm (a copy or a backup taken while the file was in use often leaves the -shm out), is judged
// as SQLite's next reader reads it: a hot journal rolled back, the -wal's frames indexed anew, both
// in memory only (overlay_connection.h). So a brain whose first commit was cut short (nothing in it
// yet, or our schema before the switch to WAL) is taken and then rolled back by its first writer, a
// brain copied without its -shm is taken and its first connection makes the -shm anew, and another
// program's file keeps its journals. An empty file is judged as it is, a new file, and nothing
// beside it is read: SQLite would delete a -wal or journal beside an empty database, even on a
// read-only connection (set_aside_orphaned_journals). Refusals name the file and end with "; it was
// left as it is": a symbolic link to a missing file ("<path> is a symbolic link to a missing file");
// a file that cannot be read that way ("<path> could not be checked: <reason>"), such as a missing
// one; another program's file (judge_brain_file).
SqlResult<BrainFile> inspect_brain_file(const std::filesystem::path& path);

// Whether the file at `path` has a -wal with frames but no -shm beside it. No connection has such a
// file open (the first one makes the -shm, the last one to close removes both), so nobody has read
// it since it was copied or restored; its first connection makes the -shm from the -wal.
bool wal_without_shm(const std::filesystem::path& path);

// When nothing is at `path`, or an empty file, SQLite takes a -wal or a rollback journal beside it
// for the leftover of an empty database and deletes it, and with it whatever was committed in it
// (moving a brain's file away and leaving its journal leaves one). Each such journal is renamed to
// "<name>.orphaned-<ms>", a -wal together with its -shm (the same time in both names); returns one
// line for each, naming it and its new name. A rename that fails refuses the file, the journal
// left in place: "<journal> was found without its brain and could not be set aside: <reason>; it
// was left as it is".
SqlResult<std::vector<std::string>> set_aside_orphaned_journals(const std::filesystem::path& path);

// Whether anything, a dangling symbolic link included, is at `path`.
bool something_at(const std::filesystem::path& path);

}  // namespace vellicor::brain
