/*
 * Runs the git program and builds the repository and worktree operations from such runs. The
 * public runners go through run_git_once, which sets up arguments, environment and standard input
 * and turns a failed run into a GitError. Creating a project and adding or removing a worktree mix
 * these runs with file system checks, in an order that matters. Nothing is remembered between
 * calls: the state is read again from the disk and from git.
 */
#include "core/git/git.h"

#include <chrono>
#include <optional>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

#include "core/base/files.h"
#include "core/base/text.h"
#include "core/base/try.h"
#include "core/base/unique_fd.h"
#include "core/git/names.h"
#include "core/git/repository_env.h"
#include "core/git/worktree_keep.h"
#include "core/git/worktree_look.h"
#include "core/git/worktree_take_back.h"
#include "core/os/run.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

// Git runs have no time limit of their own; this only keeps the deadline arithmetic finite.
constexpr std::chrono::milliseconds kNoLimit = std::chrono::hours(24 * 365);

// The identity of a first commit when the user has configured no e-mail.
constexpr const char* kFallbackName = "user.name=Vellicor";
constexpr const char* kFallbackEmail = "user.email=vellicor@localhost";

// Decoding replaces bytes that are not UTF-8, so this suits messages and simple values; paths that
// must match exactly go through run_git_raw.
std::string trimmed_text(std::string_view bytes) { return std::string(trim(lossy_utf8(bytes))); }

GitError io_error(const std::error_code& ec) { return GitError::spawn(error_text(ec)); }

bool called_off(const os::StopSignal* cancel) { return cancel && cancel->stopped(); }

}  // namespace

namespace {

// One run of git in `dir`; its standard output goes to `read` as git writes it.
std::expected<os::CapturedRun, GitError> run_git_once(const fs::path& dir, const std::vector<std::string>& args,
                                                      std::string_view input, const os::StopSignal* cancel,
                                                      std::optional<std::chrono::milliseconds> limit,
                                                      const os::OutputReader& read) {
  os::SpawnRequest request;
  request.program = "git";
  // Git takes -C only ahead of the subcommand: {"add", "README.md"} in /r runs as `git -C /r add
  // README.md`.
  request.args = {"-C", dir.string()};
  request.args.insert(request.args.end(), args.begin(), args.end());
  remove_repository_env(request.env);
  request.env.set("GIT_TERMINAL_PROMPT", "0");
  // The input waits whole in a memory file, so git reads it at its own pace while we read its output.
  UniqueFd in;
  if (!input.empty()) {
    in.reset(::memfd_create("vellicor-git-input", MFD_CLOEXEC));
    if (!in) return std::unexpected(io_error(last_os_error()));
    if (auto written = write_all(in.get(), input); !written) return std::unexpected(io_error(written.error()));
    // Writing left the file offset at the end, and git shares that offset through the inherited
    // descriptor; without the rewind it would read an empty input.
    if (::lseek(in.get(), 0, SEEK_SET) != 0) {
      return std::unexpected(io_error(last_os_error()));
    }
    // `in` keeps ownership, so it is declared outside this block and stays open until the run is
    // over.
    request.stdin_fd = in.get();
  }
  auto run = os::run_streamed(std::move(request), limit.value_or(kNoLimit), read, cancel);
  if (!run && run.error().kind == os::RunFailure::Kind::cancelled) {
    return std::unexpected(GitError::cancelled(join_args(args)));
  }
  if (!run && run.error().kind == os::RunFailure::Kind::timed_out) {
    return std::unexpected(GitError::timed_out(join_args(args)));
  }
  if (!run) return std::unexpected(GitError::spawn(run.error().message()));
  // A reader that has enough ends git early, and the exit code of a git ended that way says
  // nothing about failure.
  if (!run->cut_short && run->exit_code != 0) {
    return std::unexpected(GitError::failed(join_args(args), trimmed_text(run->err)));
  }
  return std::move(*run);
}

// One run of git in `dir`; its standard output as git wrote it.
std::expected<std::string, GitError> run_git_once(const fs::path& dir, const std::vector<std::string>& args,
                                                  std::string_view input, const os::StopSignal* cancel,
                                                  std::optional<std::chrono::milliseconds> limit) {
  std::string out;
  const auto collect = [&out](std::string_view chunk) {
    out.append(chunk);
    // True asks for more, so a collected run is not cut short by its reader.
    return true;
  };
  VELLICOR_TRY(run_git_once(dir, args, input, cancel, limit, collect));
  return out;
}

}  // namespace

std::expected<std::string, GitError> run_git(const fs::path& dir, const std::vector<std::string>& args,
                                             const os::StopSignal* cancel,
                                             std::optional<std::chrono::milliseconds> limit) {
  auto out = run_git_once(dir, args, {}, cancel, limit);
  if (!out) return out;
  // Trimming drops the newline git ends its answers with, which lets is_git_work_tree compare with
  // a bare "true".
  return trimmed_text(*out);
}

std::expected<std::string, GitError> run_git_raw(const fs::path& dir, const std::vector<std::string>& args,
                                                 std::string_view input) {
  return run_git_once(dir, args, input, nullptr, std::nullopt);
}

std::expected<void, GitError> run_git_streamed(const fs::path& dir, const std::vector<std::string>& args,
                                               std::string_view input, const os::OutputReader& read) {
  VELLICOR_TRY(run_git_once(dir, args, input, nullptr, std::nullopt, read));
  return {};
}

std::expected<fs::path, GitError> init_project_repo(const fs::path& parent, std::string_view name) {
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    return std::unexpected(GitError::failed("init", parent.string() + " is not a folder"));
  }
  const fs::path target = parent / project_folder_name(name);
  if (fs::exists(target, ec)) {
    // A plain file of this name fails here with the iterator's error; an empty folder gives the
    // end iterator at once and is used as it is.
    fs::directory_iterator listing(target, ec);
    if (ec) return std::unexpected(io_error(ec));
    if (listing != fs::directory_iterator()) {
      return std::unexpected(GitError::failed("init", target.string() + " already exists and isn't empty"));
    }
  }
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(io_error(ec));

  VELLICOR_TRY(run_git(target, {"init", "-b", "main"}));
  const std::string readme = "# " + std::string(trim(name)) + "\n";
  if (auto written = write_file_atomic(target / "README.md", readme); !written) {
    return std::unexpected(io_error(written.error()));
  }
  VELLICOR_TRY(run_git(target, {"add", "README.md"}));

  // The choice looks at the e-mail alone: with one configured, git's own identity rules apply.
  const auto email = run_git(target, {"config", "user.email"});
  // An unset key makes git exit non-zero and an empty value gives an empty text; both count as no
  // e-mail.
  const bool has_email = email && !email->empty();
  // The -c settings hold for this one run and are not written to any configuration.
  VELLICOR_TRY(has_email
                   ? run_git(target, {"commit", "-m", "Initial commit"})
                   : run_git(target, {"-c", kFallbackName, "-c", kFallbackEmail, "commit", "-m", "Initial commit"}));
  return target;
}

bool is_git_work_tree(const fs::path& path) {
  const auto out = run_git(path, {"rev-parse", "--is-inside-work-tree"});
  // Inside a .git folder git succeeds but prints "false", so the exit code alone is not enough.
  return out && *out == "true";
}

bool branch_exists(const fs::path& repo, std::string_view branch) {
  // The full ref name keeps a tag or commit id spelled like the branch from matching.
  return run_git(repo, {"rev-parse", "--verify", "--quiet", "refs/heads/" + std::string(branch)}).has_value();
}

std::expected<fs::path, GitError> add_worktree(const fs::path& repo, const fs::path& path, std::string_view branch,
                                               const os::StopSignal* cancel,
                                               std::chrono::milliseconds take_back_limit) {
  std::error_code ec;
  // Looked at before `cancel`, so a worktree already there is returned even after a stop. The link
  // status also counts a .git that is a dangling link.
  if (fs::exists(fs::symlink_status(path / ".git", ec))) return path;
  if (called_off(cancel)) return std::unexpected(GitError::cancelled("worktree add"));
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  const std::string b(branch);
  const bool new_branch = !branch_exists(repo, branch);
  // Must be taken before git runs: afterwards, what was there already could not be told from what
  // the add made.
  const WorktreeTakeBack take_back = WorktreeTakeBack::before_add(repo, path, branch, new_branch, cancel);
  if (called_off(cancel)) return std::unexpected(GitError::cancelled("worktree add"));
  // For "topic" at /w/t this is `worktree add -b topic /w/t HEAD` when the branch is new, else
  // `worktree add /w/t topic`.
  const auto added = new_branch ? run_git(repo, {"worktree", "add", "-b", b, path.string(), "HEAD"}, cancel)
                                : run_git(repo, {"worktree", "add", path.string(), b}, cancel);
  // Called off while git ran, or right after it ended: nobody will use what it made.
  if (called_off(cancel)) {
    take_back.run(take_back_limit);
    return std::unexpected(GitError::cancelled("worktree add"));
  }
  // Without a stop, a failed add is only reported; nothing is taken back here.
  if (!added) return std::unexpected(added.error());
  return path;
}

namespace {

// Whether git lists the worktree at `path` among those of `repo`.
std::expected<bool, GitError> listed_as_worktree(const fs::path& repo, const fs::path& path) {
  // With -z the records end in NUL, so a newline inside a path cannot split one.
  const auto listed = run_git_raw(repo, {"worktree", "list", "--porcelain", "-z"});
  if (!listed) return std::unexpected(listed.error());
  std::error_code ec;
  // Git may print the path with its links resolved, so both sides are resolved before comparing.
  // The weak form also works when the folder is already gone.
  const fs::path wanted = fs::weakly_canonical(path, ec);
  for (const std::string_view record : nul_records(*listed)) {
    if (!record.starts_with("worktree ")) continue;
    const fs::path named{std::string(record.substr(9))};
    if (named == path || fs::weakly_canonical(named, ec) == wanted) return true;
  }
  return false;
}

}  // namespace

std::expected<void, GitError> remove_worktree(const fs::path& repo, const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  // Asked before git runs, since a removal cannot be undone.
  if (const auto reason = reason_to_keep(path)) {
    return std::unexpected(GitError::failed("worktree remove", *reason + ", so it was left in place"));
  }
  const std::vector<std::string> args = {"worktree", "remove", path.string()};
  const auto removed = run_git(repo, args);
  if (removed) return {};
  // Only a non-zero exit is examined further. `failed` points into the error held by `removed`,
  // which therefore has to outlive it.
  const auto* failed = std::get_if<GitError::Failed>(&removed.error().value());
  if (!failed) return std::unexpected(removed.error());
  // Git deletes the folder with its `.git` file, stops at the first thing it cannot delete, and
  // drops the registration all the same: what it did stays done.
  const auto listed = listed_as_worktree(repo, path);
  // Without the list it is unknown what is left, so git's first error is returned unchanged.
  if (!listed) return std::unexpected(removed.error());
  const bool folder = fs::exists(fs::symlink_status(path, ec));
  const bool link = fs::exists(fs::symlink_status(path / ".git", ec));
  if (*listed && folder && link) return std::unexpected(removed.error());  // refused before it began
  if (!*listed && !folder) return {};                                      // nothing is left
  // After the two returns above, three cases remain: unlisted with a folder, listed without one,
  // and listed with a folder that has no .git.
  const std::string left =
      !*listed  ? "git no longer lists it as a worktree, and its folder still holds what could not be deleted"
      : !folder ? "its folder is gone, but git still lists it as a worktree"
                : "git still lists it as a worktree, but its folder lost its .git file and still holds what could "
                  "not be deleted";
  return std::unexpected(GitError::partly_done(failed->args, failed->stderr, left));
}

}  // namespace vellicor::git
