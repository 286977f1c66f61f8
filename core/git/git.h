#pragma once
// Everything the program does with git: one blocking run of the `git` program per operation, with
// an argument vector (never a shell), empty standard input and no terminal prompts.
//
// A run has no time limit of its own (a large checkout takes what it takes), but a caller can call
// it off: when `cancel` is set while git runs, git and everything it started (hooks included) are
// ended at once and the run fails with `Cancelled`. A caller that cannot wait gives it a `limit`:
// past it, git is ended the way that lets it remove its lock files (SIGTERM, then SIGKILL after a
// grace, see os/run.h), everything it started goes with it, and the run fails with `TimedOut`.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_error.h"
#include "core/os/run.h"
#include "core/os/stop_signal.h"

namespace vellicor::git {

// Runs `git -C <dir> <args...>` (git found on this process's PATH) and waits for it, in this
// process's environment without the variables that name a repository (repository_env.h), so git
// works on the repository of `dir`. The standard output, decoded lossily and trimmed; `Failed` with
// git's trimmed standard error on a non-zero exit.
std::expected<std::string, GitError> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                             const os::StopSignal* cancel = nullptr,
                                             std::optional<std::chrono::milliseconds> limit = std::nullopt);

// As `run_git`, with `input` as git's standard input (empty: none), and the standard output as git
// wrote it, neither decoded nor trimmed: for NUL-ended records and paths that are not UTF-8.
std::expected<std::string, GitError> run_git_raw(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                                 std::string_view input = {});

// As `run_git_raw`, with git's standard output handed to `read` as it comes instead of collected
// (see os::run_streamed); when `read` has read enough, git is ended and the run succeeds.
std::expected<void, GitError> run_git_streamed(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                               std::string_view input, const os::OutputReader& read);

// Creates <parent>/<project_folder_name(name)> (an existing empty folder is used) as a repository on
// branch "main" with a README.md of "# <name trimmed>\n" and one commit. When no user e-mail is
// configured the commit is made as "Vellicor". What was made before a failing step stays.
std::expected<std::filesystem::path, GitError> init_project_repo(const std::filesystem::path& parent,
                                                                 std::string_view name);

// Whether `path` lies inside a work tree. Never fails: every failure reads as false.
bool is_git_work_tree(const std::filesystem::path& path);

// Whether refs/heads/<branch> exists in `repo`. Never fails.
bool branch_exists(const std::filesystem::path& repo, std::string_view branch);

// How long a called-off worktree add may take to take back what it made.
inline constexpr std::chrono::milliseconds kTakeBackLimit{2000};

// A worktree of `repo` at `path` on `branch` (checked out when it exists, else created from HEAD).
// When <path>/.git exists already the worktree is taken as there and git is not run. Called off
// (`cancel` set before it returns), it takes back what it made and nothing else (see
// worktree_take_back.h), within `take_back_limit`, and fails with `Cancelled`; a worktree that was
// there already is never touched.
std::expected<std::filesystem::path, GitError> add_worktree(const std::filesystem::path& repo,
                                                            const std::filesystem::path& path, std::string_view branch,
                                                            const os::StopSignal* cancel = nullptr,
                                                            std::chrono::milliseconds take_back_limit = kTakeBackLimit);

// Removes the worktree at `path`; a missing folder is success. A worktree whose removal would lose
// something of the user's is left in place and reported (see worktree_keep.h): any uncommitted or
// untracked change, an operation in progress, a HEAD (or a commit of its HEAD's reflog) that no
// branch or tag contains, whatever the user's git settings; and so is one that git cannot answer for
// or that holds a folder this process cannot read. Ignored files go with the folder. When git stops
// part-way through the removal, the error is `PartlyDone` and says what is left.
std::expected<void, GitError> remove_worktree(const std::filesystem::path& repo, const std::filesystem::path& path);

}  // namespace vellicor::git
