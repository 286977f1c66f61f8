#pragma once
// Looking at a database file before it is known to be the brain: read-only, so that a file of
// another program is left exactly as it was, its journals included.

#include <filesystem>

#include "core/brain/schema.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

// Judges the file at `path` (judge_brain_file) through a connection that cannot change anything:
// read-only, never checkpointing and never making or writing a -shm (the frames of a -wal beside it
// are read into private memory). A file with a rollback journal beside it is judged as it reads once
// a hot journal is rolled back, from the pages the journal restores, with that roll-back done in
// memory only (overlay_connection.h): so a brain whose first commit was cut short (nothing in it yet,
// or our schema before the switch to WAL) is taken and then rolled back by its first writer, while
// another program's file keeps its journal. Refusals name the file and end with "; it was left as
// it is": a symbolic link to a missing file ("<path> is a symbolic link to a missing file"); a file
// that cannot be read that way ("<path> could not be checked: <reason>"), such as a missing one, or
// one with a -wal but no -shm beside it (what a crash leaves has both); another program's file
// (judge_brain_file).
SqlResult<BrainFile> inspect_brain_file(const std::filesystem::path& path);

// Whether anything, a dangling symbolic link included, is at `path`.
bool something_at(const std::filesystem::path& path);

}  // namespace vellicor::brain
