#pragma once
// The tracked files of a worktree, judged by their bytes.
//
// `git status` trusts a file whose stat matches its index entry without reading it, and the stat
// it keeps has whole seconds: a same-size rewrite in the second the entry was last refreshed, its
// modification time put back (`cp -p`, `rsync -t`, unzip), passes for unchanged. A file it does read
// goes through the conversions its attributes and settings name (a clean filter, `ident`,
// `working-tree-encoding`, line endings), and a conversion that maps other bytes onto the same blob
// hides the change: a filter that folds case or strips lines, text edited inside `$Id$`, a UTF-16
// file written in the other byte order, line endings alone (once the entry holds no stat, as after
// `git read-tree`). Neither can be switched off for one run, so every tracked file is judged here by
// what the removal would lose: a file whose bytes are neither its blob's nor what a checkout of its
// index entry writes holds something that only the folder has.
//
// Every tracked file is read once (hashed by git); only those whose bytes are not their blob's (a
// conversion's files, or a change) are read again, side by side with their checkout as git streams
// it: nothing is written anywhere, so a check ended part-way leaves nothing behind. Files left out
// of a sparse checkout (skip-worktree) are not in the folder and are not judged here.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/git/worktree_look.h"

namespace vellicor::git {

// The first regular file of `entries` (the folder's index, merged entries only) whose bytes in the
// folder are neither its blob's nor a checkout's; none when there is no such file; an error text when
// it could not be told.
std::expected<std::optional<std::string>, std::string> file_unlike_its_checkout(const WorktreeLook& look,
                                                                                const std::vector<IndexEntry>& entries);

}  // namespace vellicor::git
