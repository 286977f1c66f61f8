#include "core/git/worktree_keep.h"

#include <system_error>

#include "core/git/git.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

bool there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The operation under way in the worktree whose own git folder is `git_dir`, as git marks it there.
std::optional<std::string> operation_in_progress(const fs::path& git_dir) {
  if (there(git_dir / "rebase-merge")) return "a rebase";
  if (there(git_dir / "rebase-apply")) return there(git_dir / "rebase-apply" / "applying") ? "git am" : "a rebase";
  if (there(git_dir / "MERGE_HEAD")) return "a merge";
  if (there(git_dir / "CHERRY_PICK_HEAD")) return "a cherry-pick";
  if (there(git_dir / "REVERT_HEAD")) return "a revert";
  if (there(git_dir / "sequencer")) return "a cherry-pick or revert";
  if (there(git_dir / "BISECT_START")) return "a bisect";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> reason_to_keep(const fs::path& path) {
  if (const auto status = run_git(path, {"status", "--porcelain"}); status && !status->empty()) {
    return "it has uncommitted changes";
  }
  if (const auto git_dir = run_git(path, {"rev-parse", "--absolute-git-dir"})) {
    if (const auto operation = operation_in_progress(fs::path(*git_dir))) return *operation + " is in progress in it";
  }
  // A commit that HEAD holds and no branch or tag does.
  const auto off_refs = run_git(path, {"rev-list", "--max-count=1", "HEAD", "--not", "--branches", "--tags", "--"});
  if (off_refs && !off_refs->empty()) return "its HEAD is at a commit that no branch or tag contains";
  return std::nullopt;
}

}  // namespace vellicor::git
