#include "core/git/worktree_history.h"

#include <set>
#include <string_view>
#include <vector>

#include "core/base/lines.h"
#include "core/git/git.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

// The refs git keeps per worktree, besides HEAD and the pseudo-refs.
constexpr std::string_view kOwnRefPrefixes[] = {"refs/worktree/", "refs/bisect/", "refs/rewritten/"};

// A set of commits the worktree holds, and the reason its removal would give for losing one.
struct Source {
  std::string reason;
  std::vector<std::string> commits;
};

std::string no_branch_or_tag(std::string_view what, bool one) {
  return std::string(what) + (one ? " holds a commit" : " holds commits") + " that no branch or tag contains";
}

// The commits that the reflog of `ref` names, newest first; none when it has no reflog.
std::expected<std::vector<std::string>, GitError> reflog_commits(const WorktreeLook& look, const std::string& ref) {
  // Entries whose commit is gone (or a deletion's) are left out by git.
  const auto listed = look.run({"log", "--walk-reflogs", "--format=%H", ref, "--"});
  if (!listed) return std::unexpected(listed.error());
  return text_lines(*listed);
}

// Which of `commits` no ref in `excluded` (rev-list arguments after --not) and no commit in `also`
// reaches, as the commits git lists.
std::expected<std::set<std::string>, GitError> unreached(const WorktreeLook* look, const fs::path& common_dir,
                                                         const std::set<std::string>& commits,
                                                         const std::vector<std::string>& also,
                                                         const std::vector<std::string>& excluded) {
  std::string input;
  for (const std::string& commit : commits) input += commit + "\n";
  for (const std::string& commit : also) input += "^" + commit + "\n";
  std::vector<std::string> args = {"rev-list", "--stdin", "--not"};
  args.insert(args.end(), excluded.begin(), excluded.end());
  // With no worktree's look, git is asked as the main worktree (whose HEAD stays).
  const auto listed = look ? look->run_raw(args, input) : [&] {
    std::vector<std::string> all = {"--git-dir=.", "--no-replace-objects"};
    all.insert(all.end(), args.begin(), args.end());
    return run_git_raw(common_dir, all, input);
  }();
  if (!listed) return std::unexpected(listed.error());
  std::set<std::string> out;
  for (std::string& line : text_lines(*listed)) {
    if (commits.contains(line)) out.insert(std::move(line));
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> history_only_it_holds(const WorktreeLook& look,
                                                                             const fs::path& common_dir) {
  const auto error = [](const GitError& e) { return std::unexpected(e.message()); };

  // HEAD, and the pseudo-ref that keeps where it was before a reset, a rebase or a merge.
  const auto heads = look.run_raw({"cat-file", "--batch-check=%(objectname)"}, "HEAD\nORIG_HEAD\n");
  if (!heads) return error(heads.error());
  const std::vector<std::string> head_lines = text_lines(*heads);
  if (head_lines.size() != 2) return std::unexpected("git cat-file named no commit for HEAD");
  if (head_lines[0].ends_with(" missing")) return std::unexpected("its HEAD names no commit");
  const std::string head = head_lines[0];

  std::vector<Source> sources;
  std::vector<std::string> own_refs;
  std::vector<std::string> for_each_ref = {"for-each-ref", "--format=%(objectname) %(refname)"};
  for (const std::string_view prefix : kOwnRefPrefixes) for_each_ref.emplace_back(prefix);
  const auto refs = look.run(for_each_ref);
  if (!refs) return error(refs.error());
  for (const std::string& line : text_lines(*refs)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    own_refs.push_back(line.substr(space + 1));
    sources.push_back({no_branch_or_tag("its own ref " + own_refs.back(), true), {line.substr(0, space)}});
  }
  if (!head_lines[1].ends_with(" missing")) {
    sources.push_back({no_branch_or_tag("its own ref ORIG_HEAD", true), {head_lines[1]}});
  }
  const auto head_log = reflog_commits(look, "HEAD");
  if (!head_log) return error(head_log.error());
  sources.push_back({no_branch_or_tag("its HEAD's reflog", false), *head_log});
  for (const std::string& ref : own_refs) {
    const auto log = reflog_commits(look, ref);
    if (!log) return error(log.error());
    sources.push_back({no_branch_or_tag("the reflog of its own ref " + ref, false), *log});
  }

  // What no branch or tag reaches: HEAD's own commit is judged by that alone.
  std::set<std::string> left = {head};
  for (const Source& source : sources) left.insert(source.commits.begin(), source.commits.end());
  const std::vector<std::string> branches_and_tags = {"--branches", "--tags"};
  auto off_refs = unreached(&look, common_dir, left, {}, branches_and_tags);
  if (!off_refs) return error(off_refs.error());
  if (off_refs->contains(head)) return "its HEAD is at a commit that no branch or tag contains";
  left = std::move(*off_refs);
  left.erase(head);

  // The reflog of the branch HEAD is on holds what an amend or a rebase on it left behind.
  if (!left.empty()) {
    const auto branch = look.run({"symbolic-ref", "--quiet", "HEAD"});
    if (branch && branch->starts_with("refs/heads/")) {
      const auto log = reflog_commits(look, *branch);
      if (!log) return error(log.error());
      auto still = unreached(&look, common_dir, left, *log, branches_and_tags);
      if (!still) return error(still.error());
      left = std::move(*still);
    }
  }
  // Then every reflog that stays with the repository.
  if (!left.empty()) {
    std::vector<std::string> staying = branches_and_tags;
    staying.insert(staying.end(), {"--single-worktree", "--reflog"});
    auto still = unreached(nullptr, common_dir, left, {}, staying);
    if (!still) return error(still.error());
    left = std::move(*still);
  }
  for (const Source& source : sources) {
    for (const std::string& commit : source.commits) {
      if (left.contains(commit)) return source.reason;
    }
  }
  return std::nullopt;
}

}  // namespace vellicor::git
