#pragma once
// What a worktree holds that its removal would lose: the reasons `remove_worktree` keeps one.
//
// `git worktree remove` takes the worktree's own HEAD, index, reflog, refs and the state of what is
// under way in it together with its folder, and git's own refusal looks only at changed and
// untracked files, as the user's settings let it see them. So the checks here answer the same
// whatever those settings are (untracked files hidden, submodules or stat information passed over, a
// file-system monitor, replaced history, a machine-wide excludes file) and whatever format git keeps
// its refs in (every ref, reflog and pseudo-ref is asked of git, never read from its folder), and a
// worktree is also kept while an operation is in progress in it (a rebase's amended commits and a
// merge's or a cherry-pick's state live nowhere else), while it holds commits that no branch or tag
// contains (worktree_history.h), while it holds a folder that cannot be read (git would pass it over,
// then stop at it half-way through the removal), and while the folder of a submodule that is not
// checked out holds anything (git never looks into it). Ignored files (by the project's own rules) go
// with the folder, as git intends.

#include <filesystem>
#include <optional>
#include <string>

namespace vellicor::git {

// Why the worktree at `path` must stay, worded to go before ", so it was left in place"; none when
// removing it loses nothing of the user's. A check git cannot answer (git fails or is ended) keeps
// the worktree, and the reason says which check and git's error.
std::optional<std::string> reason_to_keep(const std::filesystem::path& path);

}  // namespace vellicor::git
