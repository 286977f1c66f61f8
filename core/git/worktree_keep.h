#pragma once
// What a worktree holds that its removal would lose: the reasons `remove_worktree` keeps one.
//
// `git worktree remove` takes the worktree's own HEAD, index, reflog and the state of what is under
// way in it together with its folder, and git's own refusal looks only at changed and untracked
// files. So a worktree is also kept while an operation is in progress in it (a rebase's amended
// commits and a merge's state live nowhere else), and while its HEAD is at a commit that no branch
// or tag contains (a commit on a detached HEAD). Ignored files go with the folder, as git intends.

#include <filesystem>
#include <optional>
#include <string>

namespace vellicor::git {

// Why the worktree at `path` must stay, worded to go before ", so it was left in place"; none when
// removing it loses nothing of the user's. A check git cannot answer finds nothing (the removal
// goes on, and git's own refusal still applies).
std::optional<std::string> reason_to_keep(const std::filesystem::path& path);

}  // namespace vellicor::git
