#pragma once
// The take-back of a worktree add that was called off.
//
// Git may have been ended at any of its steps, and the repository may hold worktrees of the user's
// whose folders are away right now (an unmounted drive): a sweep such as `git worktree prune` would
// drop their registrations, and with them the only refs to commits on their detached HEADs. So the
// take-back names what this add made, from what it found before git ran:
//   - the worktree's admin folder under <git common dir>/worktrees: one that was not there before
//     and whose `gitdir` names our folder (or, when git was ended before it wrote that file, whose
//     name is our folder's, as git names it);
//   - the worktree folder when the add made it; when an empty folder was there, only what is in it
//     now (a folder that was there with something in it is never touched: git refuses it). Either
//     only while nothing is in it but what git puts there (its `.git` file and the checkout of the
//     commit the add started from): a worktree that holds anything else, made in the meantime, is
//     left whole (folder, registration and branch);
//   - the branch's lock, left by git ended inside an update of the branch (its creation, or the
//     new worktree's HEAD, which points at it);
//   - the branch, when the add was creating it, and only while it is still at the commit the add
//     made it at (a branch the user moved since is theirs); with it its settings, when it had none
//     before the add.
// Its git runs (the branch's deletion, which runs the repository's hooks, and the looks around it)
// are bounded together: what cannot be taken back in time is left, and said so on standard error.
// A git run past that bound is ended the way that lets git remove its own locks (see os/run.h).

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/os/stop_signal.h"

namespace vellicor::git {

class WorktreeTakeBack {
 public:
  // Looks at the repository and the folder before the add runs git. `new_branch`: the add creates
  // `branch`. Asks git where the repository's common folder is, under `cancel`.
  static WorktreeTakeBack before_add(const std::filesystem::path& repo, const std::filesystem::path& path,
                                     std::string_view branch, bool new_branch, const os::StopSignal* cancel);

  // Takes back what the add made, its git runs within `limit` together.
  void run(std::chrono::milliseconds limit) const;

 private:
  bool made_by_this_add(const std::filesystem::path& admin) const;
  // Something in the worktree folder that git does not put there, as a path inside it; none when
  // there is nothing else. An error text when it cannot be told in time.
  std::expected<std::optional<std::string>, std::string> foreign_entry(std::chrono::milliseconds limit) const;
  // Removes the branch's lock when git left it; what cannot be removed goes into `left`.
  void take_back_branch_lock(std::vector<std::pair<std::string, std::string>>& left) const;
  // Says on standard error what was left (what, why).
  void report(const std::vector<std::pair<std::string, std::string>>& left) const;

  std::filesystem::path repo_;
  std::filesystem::path path_;
  std::filesystem::path git_file_;  // <path>/.git in canonical form, as git records it
  std::string branch_;
  bool new_branch_ = false;
  std::optional<std::filesystem::path> common_dir_;  // none when git could not say
  std::string common_dir_error_;
  std::set<std::string> admin_before_;  // the admin folders there before the add
  bool folder_existed_ = false;
  bool folder_was_empty_ = false;  // an empty folder (not a link) was there
  bool branch_lock_existed_ = false;
  std::optional<std::string> start_commit_;  // the commit the add checks out (and makes a new branch at)
  std::string start_commit_error_;
  bool branch_settings_existed_ = false;  // branch.<branch>.* was set before the add
};

}  // namespace vellicor::git
