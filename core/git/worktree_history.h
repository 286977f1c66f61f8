#pragma once
// Commits that only a worktree holds, which its removal would lose.
//
// Git keeps some refs per worktree, in the worktree's own part of the repository, and deletes them
// with it: its HEAD, ORIG_HEAD, the refs under refs/worktree/, refs/bisect/ and refs/rewritten/,
// and the reflogs of all of these. Where they are kept depends on the repository's ref format
// (files under the git folder, or a reftable stack of the worktree's own), so they are asked of
// git's own commands, never read as files.
//
// Such a commit is the worktree's own when no branch or tag contains it. HEAD's own commit is judged
// against branches and tags alone; for the others a commit that a reflog staying with the repository
// names (a branch's, the main worktree's HEAD's) is not lost either, as after an amend or a rebase on
// a branch. Those reflogs can be long and many, so they are asked only for what branches and tags
// leave: first the reflog of the branch HEAD is on, then, if something is still left, all of them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/git/worktree_look.h"

namespace vellicor::git {

// Why the worktree that `look` sees (in the repository whose common git folder is `common_dir`)
// must stay for its commits, worded to go before ", so it was left in place"; none when it holds no
// commit of its own; an error text when git could not tell.
std::expected<std::optional<std::string>, std::string> history_only_it_holds(const WorktreeLook& look,
                                                                             const std::filesystem::path& common_dir);

}  // namespace vellicor::git
