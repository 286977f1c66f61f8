#include "core/git/worktree_keep.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/files.h"
#include "core/base/lines.h"
#include "core/git/tracked_bytes.h"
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

// Whether a file that git is told to pass over (assume-unchanged, or skip-worktree while the file
// is there) is in the worktree: its changes are invisible to `git status`.
bool has_files_git_passes_over(const fs::path& path, const std::vector<IndexEntry>& entries) {
  return std::ranges::any_of(entries, [&](const IndexEntry& entry) {
    const bool assumed_unchanged = entry.tag >= 'a' && entry.tag <= 'z';
    return assumed_unchanged || (entry.tag == 'S' && there(path / entry.path));
  });
}

// Adds to `out` the commits that the reflog `log` names as the ref's new values; a reflog that is not
// there names none.
std::expected<void, std::string> add_reflog_commits(const fs::path& log, std::set<std::string>& out) {
  if (!there(log)) return {};
  const auto text = read_file(log);
  if (!text) return std::unexpected("its reflog " + log.string() + " could not be read");
  for (const std::string& line : text_lines(*text)) {
    // "<old> <new> <who> <when>\t<message>"
    const std::size_t first = line.find(' ');
    if (first == std::string::npos) continue;
    const std::size_t second = line.find(' ', first + 1);
    out.insert(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  }
  return {};
}

// The commits that the reflogs of the local branches name: those logs stay with the repository.
std::set<std::string> branch_reflog_commits(const fs::path& common_dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(common_dir / "logs" / "refs" / "heads", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) (void)add_reflog_commits(it->path(), out);
  }
  return out;
}

// A commit of the worktree's own HEAD reflog (which goes with the worktree) that no branch or tag
// contains and no branch's reflog names. The reflogs are read as files, so the common case (every
// commit of HEAD's reflog is in a branch's reflog too) asks git nothing.
std::expected<bool, std::string> reflog_holds_lost_commits(const WorktreeLook& look, const fs::path& git_dir,
                                                           const fs::path& common_dir) {
  std::set<std::string> own;
  if (auto read = add_reflog_commits(git_dir / "logs" / "HEAD", own); !read) {
    return std::unexpected(read.error());
  }
  const std::set<std::string> kept_elsewhere = branch_reflog_commits(common_dir);
  std::erase_if(own, [&](const std::string& commit) {
    return kept_elsewhere.contains(commit) || commit.find_first_not_of('0') == std::string::npos;
  });
  const std::vector<std::string> commits(own.begin(), own.end());
  // A few thousand names at a time keep the command line short.
  constexpr std::size_t kBatch = 2000;
  for (std::size_t at = 0; at < commits.size(); at += kBatch) {
    std::vector<std::string> args = {"rev-list", "--max-count=1", "--ignore-missing"};
    args.insert(args.end(), commits.begin() + static_cast<std::ptrdiff_t>(at),
                commits.begin() + static_cast<std::ptrdiff_t>(std::min(commits.size(), at + kBatch)));
    args.insert(args.end(), {"--not", "--branches", "--tags", "--"});
    const auto off_refs = look.run(args);
    if (!off_refs) return std::unexpected(off_refs.error().message());
    if (!off_refs->empty()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> reason_to_keep(const fs::path& path) {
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
  const auto unlike = file_unlike_its_checkout(look, *entries);
  if (!unlike) return unanswered("it has uncommitted changes", unlike.error());
  if (*unlike) {
    return "it has uncommitted changes that git status does not show (" + **unlike +
           " is not what git would check out for it)";
  }

  const auto dirs = look.run({"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"});
  if (!dirs) return unanswered("an operation is in progress in it", dirs.error().message());
  const std::vector<std::string> lines = text_lines(*dirs);
  if (lines.size() != 2) {
    return "whether an operation is in progress in it could not be told (git named no git folder for it)";
  }
  if (const auto operation = operation_in_progress(fs::path(lines[0]))) return *operation + " is in progress in it";

  // A commit that HEAD holds and no branch or tag does.
  const auto off_refs = look.run({"rev-list", "--max-count=1", "HEAD", "--not", "--branches", "--tags", "--"});
  if (!off_refs) return unanswered("its HEAD is on a branch or tag", off_refs.error().message());
  if (!off_refs->empty()) return "its HEAD is at a commit that no branch or tag contains";
  const auto lost = reflog_holds_lost_commits(look, fs::path(lines[0]), fs::path(lines[1]));
  if (!lost) return unanswered("its HEAD's reflog holds commits of its own", lost.error());
  if (*lost) return "its HEAD's reflog holds commits that no branch or tag contains";
  return std::nullopt;
}

}  // namespace vellicor::git
