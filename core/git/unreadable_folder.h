#pragma once
// Folders of a worktree that this program cannot look into.
//
// `git status` only warns about a folder it cannot list and goes on as if it were empty, and `git
// worktree remove`, which deletes the worktree's `.git` file and its registration before the
// folders, then stops half-way at it. Root reads and enters every folder; any other user needs
// read and search permission on each to see (and delete) what it holds.

#include <filesystem>
#include <optional>
#include <string>

namespace vellicor::git {

struct UnreadableFolder {
  std::string path;  // from the worktree's top, "" for the top itself
  std::string why;   // the system's text, e.g. "Permission denied"
};

// The first folder in `top` (itself included, links not followed) that cannot be listed or
// entered; none when every one can.
std::optional<UnreadableFolder> first_unreadable_folder(const std::filesystem::path& top);

}  // namespace vellicor::git
