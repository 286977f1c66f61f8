#include "core/git/worktree_take_back.h"

#include <algorithm>
#include <cstdio>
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

void WorktreeTakeBack::run(milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto time_left = [deadline] {
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  // What was left, and why.
  std::vector<std::pair<std::string, std::string>> left;
  std::error_code ec;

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

  if (common_dir_ && !branch_lock_existed_) {
    // Git ended inside an update of the branch (its creation, or the new worktree's HEAD, which
    // points at it) leaves the branch's lock, which would refuse every later update of it.
    const fs::path lock = *common_dir_ / "refs" / "heads" / (branch_ + ".lock");
    if (fs::exists(fs::symlink_status(lock, ec)) && !fs::remove(lock, ec) && ec) {
      left.emplace_back("the lock " + lock.string(), error_text(ec));
    }
  }
  if (new_branch_) {
    // `branch -D`, which also drops the branch's settings that the add may have written.
    const std::string ref = "refs/heads/" + branch_;
    const auto deleted = run_git(repo_, {"branch", "-D", branch_}, nullptr, time_left());
    if (!deleted && deleted.error().is_timed_out()) {
      left.emplace_back("the branch " + branch_, deleted.error().message());
    } else if (!deleted) {
      // Refused: left, unless git had not got as far as making it.
      const auto found = run_git(repo_, {"for-each-ref", "--format=%(refname)", ref}, nullptr, time_left());
      const std::vector<std::string> refs = found ? text_lines(*found) : std::vector<std::string>();
      if (!found) {
        left.emplace_back("the branch " + branch_ + ", if git made it", found.error().message());
      } else if (std::ranges::find(refs, ref) != refs.end()) {
        left.emplace_back("the branch " + branch_, deleted.error().message());
      }
    }
  }

  for (const auto& [what, why] : left) {
    std::fprintf(stderr, "vellicor: a called-off worktree add at %s in %s left %s as it is: %s\n", path_.c_str(),
                 repo_.c_str(), what.c_str(), why.c_str());
  }
}

}  // namespace vellicor::git
