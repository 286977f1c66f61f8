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
// against branches and tags alone; for the others a commit that the reflog of a branch the worktree
// was on names (the one it is on, or one its HEAD's reflog says it moved to or from) is not lost
// either, as that reflog stays with the repository: an amend, a rebase or a reset on a branch
// leaves the old commits there. Other reflogs are not asked, since a repository's can be long and
// many and git has no way to list them but to read every commit they name: a commit that only one
// of them names (a branch the worktree never was on, another worktree's HEAD) keeps the worktree.

#include <expected>
#include <optional>
#include <string>

#include "core/git/worktree_look.h"

namespace vellicor::git {

// Why the worktree that `look` sees must stay for its commits, worded to go before ", so it was left
// in place"; none when it holds no commit of its own; an error text when git could not tell.
std::expected<std::optional<std::string>, std::string> history_only_it_holds(const WorktreeLook& look);

}  // namespace vellicor::git
