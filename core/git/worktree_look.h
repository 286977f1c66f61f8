#pragma once
// Git's look at one worktree folder as it stands on disk, which no setting of the user's can narrow.
//
// `git status` and its kin read many settings while they decide what changed. Each is held here:
// - Where the work tree is. Git is pointed at the folder and the `.git` in it, so `core.worktree`
//   and `core.bare` (in any config, the worktree's own included) cannot send it to another folder
//   or refuse to look.
// - Which names are one file. `core.ignoreCase` is off: a FILE.TXT beside file.txt is a file of its
//   own (on a disk that folds case there cannot be both).
// - When a file counts as unchanged without being read. `core.trustCtime` is on and
//   `core.checkStat` at its default, so a rewrite whose modification time was put back is seen by its
//   change time; `core.ignoreStat` is off; neither a file-system monitor (`core.fsmonitor`) nor the
//   untracked cache (`core.untrackedCache`) is asked, as either can be out of date.
// - What counts as a change. `core.fileMode` is on wherever the file system keeps the executable
//   bit; where it does not, no mode can have been set, so there is nothing to lose.
// - Which untracked files count. Only the project's own ignore rules (`.gitignore`, `info/exclude`),
//   not the user's machine-wide excludes file (`core.excludesFile`). `status.showUntrackedFiles` and
//   the submodules' `ignore` are overruled by the callers' own options.
// - History. No replaced objects (`core.useReplaceRefs`, `refs/replace`).
// Git's stat has whole seconds, and its conversions (clean filters, `ident`, `working-tree-encoding`,
// line endings) cannot be switched off for one run, so the callers also judge every tracked file by
// its bytes (tracked_bytes.h). Files git is told to pass over (assume-unchanged, a sparse checkout's
// skip-worktree) are the callers' to judge. What git only stores differently (a split or sparse
// index, the index's version) or only reports differently (renames, colours, the branch and stash
// lines) changes nothing of what is seen.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_error.h"
#include "core/os/run.h"

namespace vellicor::git {

// One file of the index, as `git ls-files -s -v` lists it.
struct IndexEntry {
  char tag = 'H';    // 'H' tracked; 'S' skip-worktree; lower case: assume-unchanged
  std::string mode;  // "100644", "100755", "120000" (a link), "160000" (a submodule)
  std::string oid;
  char stage = '0';  // '1' to '3' while a merge conflict is open
  std::string path;  // from the folder's top, as git wrote it
};

class WorktreeLook {
 public:
  explicit WorktreeLook(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // `git <args...>` on the folder, with the settings above; standard output decoded and trimmed as
  // `run_git` does. A failure names `args` alone, not the settings.
  std::expected<std::string, GitError> run(const std::vector<std::string>& args) const;
  // The same with `input` as standard input, and the output as git wrote it.
  std::expected<std::string, GitError> run_raw(const std::vector<std::string>& args, std::string_view input = {}) const;

  // The same with git's standard output handed to `read` as it comes (see `run_git_streamed`).
  std::expected<void, GitError> run_streamed(const std::vector<std::string>& args, std::string_view input,
                                             const os::OutputReader& read) const;

  // Every file of the folder's index.
  std::expected<std::vector<IndexEntry>, GitError> index_entries() const;

 private:
  // `args` behind the settings above.
  std::vector<std::string> with_settings(const std::vector<std::string>& args) const;

  std::filesystem::path folder_;
  std::vector<std::string> settings_;
};

// Whether the file system holding `folder` keeps a file's executable bit (FAT and exFAT do not). A
// folder where that cannot be tried (a file cannot be made there) counts as keeping it. The file it
// tries has no name where the file system allows that, so nothing is left if the program ends
// meanwhile; elsewhere it has a name for an instant.
bool keeps_executable_bit(const std::filesystem::path& folder);

// The records of NUL-ended output such as `git ls-files -z`.
std::vector<std::string_view> nul_records(std::string_view text);

}  // namespace vellicor::git
