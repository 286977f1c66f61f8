#include "core/git/worktree_keep.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/lines.h"
#include "core/git/tracked_bytes.h"
#include "core/git/unreadable_folder.h"
#include "core/git/worktree_history.h"
#include "core/git/worktree_look.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

// A check git could not answer keeps the worktree.
std::string unanswered(std::string_view what, std::string_view why) {
  return "whether " + std::string(what) + " could not be told (" + std::string(why) + ")";
}

bool there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Where git keeps the state of what is under way in the worktree.
struct GitPlaces {
  fs::path rebase_merge, rebase_apply, applying, sequencer, bisect_start;
};

std::expected<GitPlaces, std::string> git_places(const WorktreeLook& look) {
  // These are files and folders in every ref format; git says where (the worktree's own part of the
  // repository).
  const auto paths =
      look.run({"rev-parse", "--path-format=absolute", "--git-path", "rebase-merge", "--git-path", "rebase-apply",
                "--git-path", "rebase-apply/applying", "--git-path", "sequencer", "--git-path", "BISECT_START"});
  if (!paths) return std::unexpected(paths.error().message());
  const std::vector<std::string> lines = text_lines(*paths);
  if (lines.size() != 5) return std::unexpected("git named no git folder for it");
  return GitPlaces{lines[0], lines[1], lines[2], lines[3], lines[4]};
}

// The operation that one of the pseudo-refs marking it says is under way: asked of git, since a
// reftable repository keeps them in no file. A branch or tag of the same name is not one.
std::expected<std::optional<std::string>, std::string> operation_ref(const WorktreeLook& look) {
  struct Marker {
    std::string_view ref;
    std::string_view operation;
  };
  static constexpr Marker kMarkers[] = {
      {"MERGE_HEAD", "a merge"}, {"CHERRY_PICK_HEAD", "a cherry-pick"}, {"REVERT_HEAD", "a revert"}};
  std::string input;
  for (const Marker& marker : kMarkers) input += std::string(marker.ref) + "\n";
  const auto found = look.run_raw({"cat-file", "--batch-check=%(objectname)"}, input);
  if (!found) return std::unexpected(found.error().message());
  const std::vector<std::string> lines = text_lines(*found);
  if (lines.size() != std::size(kMarkers)) return std::unexpected("git cat-file answered for no pseudo-ref");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].ends_with(" missing")) continue;
    const std::string ref(kMarkers[i].ref);
    const auto full = look.run({"rev-parse", "--verify", "--quiet", "--symbolic-full-name", ref});
    if (!full) return std::unexpected(full.error().message());
    if (*full == ref) return std::string(kMarkers[i].operation);
  }
  return std::nullopt;
}

// The operation under way in the worktree, as git marks it.
std::expected<std::optional<std::string>, std::string> operation_in_progress(const WorktreeLook& look,
                                                                             const GitPlaces& places) {
  if (there(places.rebase_merge)) return "a rebase";
  if (there(places.rebase_apply)) return there(places.applying) ? "git am" : "a rebase";
  auto marked = operation_ref(look);
  if (!marked || *marked) return marked;
  if (there(places.sequencer)) return "a cherry-pick or revert";
  if (there(places.bisect_start)) return "a bisect";
  return std::nullopt;
}

// Whether a file that git is told to pass over (assume-unchanged, or skip-worktree while the file
// is there) is in the worktree: its changes are invisible to `git status`.
bool has_files_git_passes_over(const fs::path& path, const std::vector<IndexEntry>& entries) {
  return std::ranges::any_of(entries, [&](const IndexEntry& entry) {
    const bool assumed_unchanged = entry.tag >= 'a' && entry.tag <= 'z';
    return assumed_unchanged || (entry.tag == 'S' && there(path / entry.path));
  });
}

// The first folder of a submodule that is not checked out there (no `.git` in it) that holds
// anything. Git never looks into such a folder, not even to list what is new in it, and its removal
// deletes whatever is there with the rest. A checked-out submodule is git's to look into (and its
// removal refuses the worktree); a file or a link where the submodule belongs is a change git sees.
std::optional<std::string> filled_submodule_folder(const fs::path& path, const std::vector<IndexEntry>& entries) {
  for (const IndexEntry& entry : entries) {
    if (entry.mode != "160000") continue;
    const fs::path folder = path / entry.path;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || there(folder / ".git")) continue;
    const fs::directory_iterator listing(folder, ec);
    if (ec || listing != fs::directory_iterator()) return entry.path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> reason_to_keep(const fs::path& path) {
  // What cannot be read cannot be judged, and git would stop at it half-way through the removal.
  if (const auto unreadable = first_unreadable_folder(path)) {
    return "what " + (unreadable->path.empty() ? std::string("it") : "its folder " + unreadable->path) +
           " holds cannot be read (" + unreadable->why + ")";
  }
  const WorktreeLook look(path);
  // Every change, whatever the user's settings would show: untracked files one by one, submodules
  // looked into; no header lines.
  const auto status = look.run({"status", "--porcelain", "-z", "--no-branch", "--no-show-stash",
                                "--untracked-files=all", "--ignore-submodules=none"});
  if (!status) return unanswered("it has uncommitted changes", status.error().message());
  if (!status->empty()) return "it has uncommitted changes";
  const auto entries = look.index_entries();
  if (!entries) return unanswered("it has uncommitted changes", entries.error().message());
  if (has_files_git_passes_over(path, *entries)) {
    return "git is told to pass over some of its files (assume-unchanged or skip-worktree), so their changes "
           "cannot be seen";
  }
  if (const auto folder = filled_submodule_folder(path, *entries)) {
    return "its folder " + *folder + ", where a submodule is not checked out, holds files that git does not look at";
  }
  const auto unlike = file_unlike_its_checkout(look, *entries);
  if (!unlike) return unanswered("it has uncommitted changes", unlike.error());
  if (*unlike) {
    return "it has uncommitted changes that git status does not show (" + **unlike +
           " is not what git would check out for it)";
  }

  const auto places = git_places(look);
  if (!places) return unanswered("an operation is in progress in it", places.error());
  const auto operation = operation_in_progress(look, *places);
  if (!operation) return unanswered("an operation is in progress in it", operation.error());
  if (*operation) return **operation + " is in progress in it";

  const auto history = history_only_it_holds(look);
  if (!history) return unanswered("it holds commits of its own", history.error());
  return *history;
}

}  // namespace vellicor::git
