#pragma once
// Looking at a database file before it is known to be the brain: read-only, so that a file of
// another program is left exactly as it was, its journals included.

#include <filesystem>

#include "core/brain/schema.h"
#include "core/brain/sqlite.h"

namespace vellicor::brain {

// Judges the file at `path` (judge_brain_file) through a connection that cannot change anything:
// read-only, never checkpointing, never rolling a journal back and never making or writing a -shm
// (the frames of a -wal beside it are read into private memory). Refusals name the file and end
// with "; it was left as it is": a symbolic link to a missing file ("<path> is a symbolic link to a
// missing file"); a file that cannot be read that way ("<path> could not be checked: <reason>"),
// such as a missing one, one with a hot rollback journal beside it, which only its owner may roll
// back, or one with a -wal but no -shm beside it (what a crash leaves has both); another program's
// file (judge_brain_file).
SqlResult<BrainFile> inspect_brain_file(const std::filesystem::path& path);

// Whether anything, a dangling symbolic link included, is at `path`.
bool something_at(const std::filesystem::path& path);

}  // namespace vellicor::brain
