#include "core/git/worktree_take_back.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/files.h"
#include "core/base/lines.h"
#include "core/base/text.h"
#include "core/git/git.h"

namespace vellicor::git {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// A path as git records it (links resolved), or as given when it cannot be resolved.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  return ec ? path : out;
}

// Whether `name` is `base`, or `base` followed by the number git adds when that name is taken.
bool git_admin_name_for(std::string_view name, std::string_view base) {
  if (base.empty() || !name.starts_with(base)) return false;
  for (const char c : name.substr(base.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `git config --name-only --list` output names a setting of branch `branch`.
bool names_branch_setting(std::string_view listed, std::string_view branch) {
  const std::string prefix = "branch." + std::string(branch) + ".";
  for (const std::string& line : text_lines(listed)) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

// What a tree listing (`git ls-tree -r -t -z`) names: each path, and whether it is a folder (a tree,
// or a submodule, whose folder a checkout leaves empty).
std::map<std::string, bool> tree_paths(std::string_view listing) {
  std::map<std::string, bool> out;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view record = listing.substr(0, end);
    // "<mode> <type> <object>\t<path>"
    if (const std::size_t tab = record.find('\t'); tab != std::string_view::npos) {
      const std::string_view type = record.substr(record.find(' ') + 1, 4);
      out.emplace(std::string(record.substr(tab + 1)), type == "tree" || type == "comm");
    }
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

WorktreeTakeBack WorktreeTakeBack::before_add(const fs::path& repo, const fs::path& path, std::string_view branch,
                                              bool new_branch, const os::StopSignal* cancel) {
  WorktreeTakeBack t;
  t.repo_ = repo;
  t.path_ = path;
  t.git_file_ = resolved(path / ".git");
  t.branch_ = std::string(branch);
  t.new_branch_ = new_branch;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  t.folder_existed_ = fs::exists(status);
  t.folder_was_empty_ = fs::is_directory(status) && fs::is_empty(path, ec) && !ec;

  const auto common = run_git(repo, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, cancel);
  if (!common) {
    t.common_dir_error_ = common.error().message();
    return t;
  }
  t.common_dir_ = fs::path(*common);
  for (const auto& entry : fs::directory_iterator(*t.common_dir_ / "worktrees", ec)) {
    t.admin_before_.insert(entry.path().filename().string());
  }
  t.branch_lock_existed_ =
      fs::exists(fs::symlink_status(*t.common_dir_ / "refs" / "heads" / (t.branch_ + ".lock"), ec));
  // The add starts a new branch from HEAD, and checks an existing one out.
  const std::string start = (new_branch ? std::string("HEAD") : "refs/heads/" + t.branch_) + "^{commit}";
  const auto commit = run_git(repo, {"rev-parse", "--verify", start}, cancel);
  if (commit) {
    t.start_commit_ = *commit;
  } else {
    t.start_commit_error_ = commit.error().message();
  }
  if (new_branch) {
    const auto settings = run_git(repo, {"config", "--local", "--name-only", "--list"}, cancel);
    // Unknown counts as there: the settings are then left.
    t.branch_settings_existed_ = !settings || names_branch_setting(*settings, t.branch_);
  }
  return t;
}

bool WorktreeTakeBack::made_by_this_add(const fs::path& admin) const {
  const auto gitdir = read_file(admin / "gitdir");
  const std::string_view named_text = gitdir ? trim(*gitdir) : std::string_view();
  if (named_text.empty()) {
    // Git was ended before it wrote the file: the folder's name tells.
    return git_admin_name_for(admin.filename().string(), path_.filename().string());
  }
  fs::path named{std::string(named_text)};
  if (named.is_relative()) named = admin / named;
  return resolved(named) == git_file_;
}

std::expected<std::optional<std::string>, std::string> WorktreeTakeBack::foreign_entry(milliseconds limit) const {
  std::error_code ec;
  std::vector<std::pair<std::string, bool>> entries;  // path inside the folder, whether a folder
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string inside = it->path().lexically_relative(path_).generic_string();
    if (inside == ".git") continue;
    std::error_code looking;
    entries.emplace_back(inside, it->symlink_status(looking).type() == fs::file_type::directory);
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(error_text(ec));
  if (entries.empty()) return std::nullopt;
  if (!start_commit_) return std::unexpected(start_commit_error_);
  const auto listing = run_git(repo_, {"ls-tree", "-r", "-t", "-z", "--full-tree", *start_commit_}, nullptr, limit);
  if (!listing) return std::unexpected(listing.error().message());
  const std::map<std::string, bool> checkout = tree_paths(*listing);
  for (const auto& [inside, is_folder] : entries) {
    const auto found = checkout.find(inside);
    if (found == checkout.end() || found->second != is_folder) return inside;
  }
  return std::nullopt;
}

void WorktreeTakeBack::run(milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto time_left = [deadline] {
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  // What was left, and why.
  std::vector<std::pair<std::string, std::string>> left;
  std::error_code ec;

  // A folder that holds anything git does not put there is someone's work since the add: the
  // worktree is left whole, registration and branch (checked out in it) included.
  if (!folder_existed_ || folder_was_empty_) {
    const auto foreign = foreign_entry(time_left());
    if (!foreign || *foreign) {
      left.emplace_back("the worktree", foreign ? "it holds " + **foreign + ", which the add did not make"
                                                : "what is in its folder could not be told: " + foreign.error());
      take_back_branch_lock(left);
      report(left);
      return;
    }
  }

  // The registration first: it is found by the folder it names.
  if (common_dir_) {
    for (const auto& entry : fs::directory_iterator(*common_dir_ / "worktrees", ec)) {
      if (admin_before_.contains(entry.path().filename().string()) || !made_by_this_add(entry.path())) continue;
      std::error_code removing;
      fs::remove_all(entry.path(), removing);
      if (removing) left.emplace_back("its registration " + entry.path().string(), error_text(removing));
    }
  } else if (fs::exists(fs::symlink_status(path_ / ".git", ec))) {
    left.emplace_back("its registration", common_dir_error_);
  }

  if (!folder_existed_) {
    fs::remove_all(path_, ec);
    if (ec) left.emplace_back("its folder", error_text(ec));
  } else if (folder_was_empty_) {
    // The folder was there, empty: what is in it now is the add's.
    for (const auto& entry : fs::directory_iterator(path_, ec)) {
      std::error_code removing;
      fs::remove_all(entry.path(), removing);
      if (removing) left.emplace_back(entry.path().string(), error_text(removing));
    }
  }

  take_back_branch_lock(left);
  if (new_branch_) {
    // Only while the branch is where the add made it.
    const std::string ref = "refs/heads/" + branch_;
    const auto deleted =
        start_commit_
            ? run_git(repo_, {"update-ref", "-d", ref, *start_commit_}, nullptr, time_left())
            : std::expected<std::string, GitError>(std::unexpected(GitError::failed("rev-parse", start_commit_error_)));
    if (!deleted && deleted.error().is_timed_out()) {
      left.emplace_back("the branch " + branch_, deleted.error().message());
    } else if (!deleted) {
      // Refused (moved since, or never made): left, unless git had not got as far as making it.
      const auto found = run_git(repo_, {"for-each-ref", "--format=%(refname)", ref}, nullptr, time_left());
      const std::vector<std::string> refs = found ? text_lines(*found) : std::vector<std::string>();
      if (!found) {
        left.emplace_back("the branch " + branch_ + ", if git made it", found.error().message());
      } else if (std::ranges::find(refs, ref) != refs.end()) {
        left.emplace_back("the branch " + branch_, deleted.error().message());
      }
    } else if (!branch_settings_existed_) {
      // The settings the add may have written for it (its upstream); none is no failure.
      const auto dropped =
          run_git(repo_, {"config", "--local", "--remove-section", "branch." + branch_}, nullptr, time_left());
      if (!dropped && dropped.error().is_timed_out()) {
        left.emplace_back("the settings of the branch " + branch_, dropped.error().message());
      }
    }
  }

  report(left);
}

void WorktreeTakeBack::take_back_branch_lock(std::vector<std::pair<std::string, std::string>>& left) const {
  if (!common_dir_ || branch_lock_existed_) return;
  // Git ended inside an update of the branch (its creation, or the new worktree's HEAD, which
  // points at it) leaves the branch's lock, which would refuse every later update of it.
  std::error_code ec;
  const fs::path lock = *common_dir_ / "refs" / "heads" / (branch_ + ".lock");
  if (fs::exists(fs::symlink_status(lock, ec)) && !fs::remove(lock, ec) && ec) {
    left.emplace_back("the lock " + lock.string(), error_text(ec));
  }
}

void WorktreeTakeBack::report(const std::vector<std::pair<std::string, std::string>>& left) const {
  for (const auto& [what, why] : left) {
    std::fprintf(stderr, "vellicor: a called-off worktree add at %s in %s left %s as it is: %s\n", path_.c_str(),
                 repo_.c_str(), what.c_str(), why.c_str());
  }
}

}  // namespace vellicor::git
