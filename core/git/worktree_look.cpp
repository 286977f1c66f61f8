/*
 * Runs git on one folder behind a fixed list of overriding settings, and reads the index from its
 * output. The constructor probes the file system once and builds the list, which no later call
 * changes, so const runs can share it. A run puts the list before the caller's arguments, and a
 * failure is reworded to name those arguments alone. The index listing takes the raw path, since
 * trimming or decoding could alter the paths.
 */
#include "core/git/worktree_look.h"

#include <cstdlib>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/text.h"
#include "core/base/unique_fd.h"
#include "core/git/git.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

// A failure of a run with the settings in front, told with the caller's arguments alone.
GitError without_settings(GitError error, const std::vector<std::string>& args) {
  if (const auto* failed = std::get_if<GitError::Failed>(&error.value())) {
    return GitError::failed(join_args(args), failed->stderr);
  }
  if (error.is_timed_out()) return GitError::timed_out(join_args(args));
  if (error.is_cancelled()) return GitError::cancelled(join_args(args));
  return error;
}

}  // namespace

// The records are views into `text`, so its buffer must outlive them. "a\0b\0" and "a\0b" both
// give "a" and "b"; an empty record between two NULs is kept, and empty input gives none.
std::vector<std::string_view> nul_records(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

bool keeps_executable_bit(const fs::path& folder) {
  std::string name;
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd) {
    name = (folder / ".mode-probe-XXXXXX").string();
    // mkostemp writes the chosen name over the X's in `name`, which the unlink below then uses;
    // `name` stays empty when the unnamed file was opened.
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return true;
  }
  struct stat st {};
  // The bit must be seen both set and cleared: a file system that reports one fixed mode for its
  // files would pass one half of this test. The mode is read back each time because fchmod may
  // succeed without storing it.
  const bool kept = ::fchmod(fd.get(), 0700) == 0 && ::fstat(fd.get(), &st) == 0 && (st.st_mode & S_IXUSR) != 0 &&
                    ::fchmod(fd.get(), 0600) == 0 && ::fstat(fd.get(), &st) == 0 && (st.st_mode & S_IXUSR) == 0;
  if (!name.empty()) ::unlink(name.c_str());
  return kept;
}

WorktreeLook::WorktreeLook(fs::path folder) : folder_(std::move(folder)) {
  const bool modes = keeps_executable_bit(folder_);
  settings_ = {"--git-dir=.git",
               "--work-tree=.",
               "--no-replace-objects",
               "-c",
               "core.ignoreCase=false",
               "-c",
               "core.trustCtime=true",
               "-c",
               "core.checkStat=default",
               "-c",
               "core.ignoreStat=false",
               "-c",
               "core.fsmonitor=false",
               "-c",
               "core.untrackedCache=false",
               "-c",
               "core.excludesFile=/dev/null",
               "-c",
               modes ? "core.fileMode=true" : "core.fileMode=false"};
}

std::expected<std::string, GitError> WorktreeLook::run(const std::vector<std::string>& args) const {
  auto out = run_raw(args);
  if (!out) return out;
  return std::string(trim(lossy_utf8(*out)));
}

std::vector<std::string> WorktreeLook::with_settings(const std::vector<std::string>& args) const {
  std::vector<std::string> all = settings_;
  // Git takes these options only ahead of the subcommand, so the caller's arguments must come
  // last.
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::expected<std::string, GitError> WorktreeLook::run_raw(const std::vector<std::string>& args,
                                                           std::string_view input) const {
  auto out = run_git_raw(folder_, with_settings(args), input);
  if (!out) return std::unexpected(without_settings(std::move(out.error()), args));
  return out;
}

std::expected<void, GitError> WorktreeLook::run_streamed(const std::vector<std::string>& args, std::string_view input,
                                                         const os::OutputReader& read) const {
  auto done = run_git_streamed(folder_, with_settings(args), input, read);
  if (!done) return std::unexpected(without_settings(std::move(done.error()), args));
  return {};
}

std::expected<std::vector<IndexEntry>, GitError> WorktreeLook::index_entries() const {
  const auto listed = run_raw({"ls-files", "-s", "-v", "-z", "--full-name"});
  if (!listed) return std::unexpected(listed.error());
  std::vector<IndexEntry> out;
  for (const std::string_view record : nul_records(*listed)) {
    // "<tag> <mode> <oid> <stage>\t<path>"
    const std::size_t mode_at = 2;
    const std::size_t oid_at = record.find(' ', mode_at);
    // Searching on from npos + 1 would wrap to 0 and find an earlier space, so a missing first
    // space is carried through as npos.
    const std::size_t stage_at = oid_at == std::string_view::npos ? oid_at : record.find(' ', oid_at + 1);
    const std::size_t tab = record.find('\t');
    // With a 40-digit oid, "H 100644 <oid> 0\ta b" has oid_at 8, stage_at 49 and tab 51. Requiring
    // the tab two past stage_at leaves room for a one-character stage and rejects a space found
    // inside the path. One bad record fails the whole listing, so no caller gets a partial index.
    if (record.size() < 3 || stage_at == std::string_view::npos || tab != stage_at + 2) {
      return std::unexpected(GitError::failed("ls-files -s -v -z", "it wrote a line that is not an index entry"));
    }
    out.push_back(IndexEntry{.tag = record[0],
                             .mode = std::string(record.substr(mode_at, oid_at - mode_at)),
                             .oid = std::string(record.substr(oid_at + 1, stage_at - oid_at - 1)),
                             .stage = record[stage_at + 1],
                             .path = std::string(record.substr(tab + 1))});
  }
  return out;
}

}  // namespace vellicor::git
