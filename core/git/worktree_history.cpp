#include "core/git/worktree_history.h"

#include <set>
#include <string_view>
#include <vector>

#include "core/base/lines.h"
#include "core/git/git.h"

namespace vellicor::git {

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
  const auto listed = look.run({"log", "--walk-reflogs", "--no-show-signature", "--format=%H", ref, "--"});
  if (!listed) return std::unexpected(listed.error());
  return text_lines(*listed);
}

// HEAD's reflog: its commits, and the names of the branches it moved between ("checkout: moving
// from a to b", "rebase (finish): returning to refs/heads/b").
struct HeadLog {
  std::vector<std::string> commits;
  std::set<std::string> branch_names;
};

std::expected<HeadLog, GitError> head_log(const WorktreeLook& look) {
  const auto listed = look.run({"log", "--walk-reflogs", "--no-show-signature", "--format=%H %gs", "HEAD", "--"});
  if (!listed) return std::unexpected(listed.error());
  HeadLog out;
  for (const std::string& line : text_lines(*listed)) {
    const std::size_t space = line.find(' ');
    out.commits.push_back(line.substr(0, space));
    if (space == std::string::npos) continue;
    const std::string_view subject = std::string_view(line).substr(space + 1);
    constexpr std::string_view kMoving = "checkout: moving from ";
    constexpr std::string_view kReturning = "returning to refs/heads/";
    if (subject.starts_with(kMoving)) {
      const std::string_view names = subject.substr(kMoving.size());
      if (const std::size_t to = names.find(" to "); to != std::string_view::npos) {
        out.branch_names.emplace(names.substr(0, to));
        out.branch_names.emplace(names.substr(to + 4));
      }
    } else if (const std::size_t at = subject.find(kReturning); at != std::string_view::npos) {
      out.branch_names.emplace(subject.substr(at + kReturning.size()));
    }
  }
  return out;
}

// Which of `commits` neither a branch, a tag nor a commit of `also` reaches, as git lists them.
std::expected<std::set<std::string>, GitError> unreached(const WorktreeLook& look, const std::set<std::string>& commits,
                                                         const std::vector<std::string>& also) {
  std::string input;
  for (const std::string& commit : commits) input += commit + "\n";
  for (const std::string& commit : also) input += "^" + commit + "\n";
  const auto listed = look.run_raw({"rev-list", "--stdin", "--not", "--branches", "--tags"}, input);
  if (!listed) return std::unexpected(listed.error());
  std::set<std::string> out;
  for (std::string& line : text_lines(*listed)) {
    if (commits.contains(line)) out.insert(std::move(line));
  }
  return out;
}

// The commits that the reflogs of the branches HEAD was on name (the branch it is on among them).
std::expected<std::vector<std::string>, GitError> branch_reflog_commits(const WorktreeLook& look,
                                                                        const std::set<std::string>& names) {
  std::vector<std::string> args = {"for-each-ref", "--format=%(refname)"};
  std::set<std::string> wanted;
  for (const std::string& name : names) {
    if (name.empty() || name.starts_with('-')) continue;
    wanted.insert("refs/heads/" + name);
    args.push_back("refs/heads/" + name);
  }
  std::vector<std::string> out;
  if (wanted.empty()) return out;
  const auto found = look.run(args);
  if (!found) return std::unexpected(found.error());
  for (const std::string& ref : text_lines(*found)) {
    // A pattern also matches the branches below it: only the branch itself counts.
    if (!wanted.contains(ref)) continue;
    auto log = reflog_commits(look, ref);
    if (!log) return std::unexpected(log.error());
    out.insert(out.end(), log->begin(), log->end());
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> history_only_it_holds(const WorktreeLook& look) {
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
  auto log = head_log(look);
  if (!log) return error(log.error());
  sources.push_back({no_branch_or_tag("its HEAD's reflog", false), log->commits});
  for (const std::string& ref : own_refs) {
    const auto commits = reflog_commits(look, ref);
    if (!commits) return error(commits.error());
    sources.push_back({no_branch_or_tag("the reflog of its own ref " + ref, false), *commits});
  }

  // What no branch or tag reaches: HEAD's own commit is judged by that alone.
  std::set<std::string> left = {head};
  for (const Source& source : sources) left.insert(source.commits.begin(), source.commits.end());
  auto off_refs = unreached(look, left, {});
  if (!off_refs) return error(off_refs.error());
  if (off_refs->contains(head)) return "its HEAD is at a commit that no branch or tag contains";
  left = std::move(*off_refs);
  left.erase(head);
  if (left.empty()) return std::nullopt;

  // What an amend, a rebase or a reset on a branch it was on left behind, that branch's reflog
  // names, and it stays.
  if (const auto branch = look.run({"symbolic-ref", "--quiet", "HEAD"}); branch && branch->starts_with("refs/heads/")) {
    log->branch_names.insert(branch->substr(std::string_view("refs/heads/").size()));
  }
  const auto named = branch_reflog_commits(look, log->branch_names);
  if (!named) return error(named.error());
  auto still = unreached(look, left, *named);
  if (!still) return error(still.error());
  for (const Source& source : sources) {
    for (const std::string& commit : source.commits) {
      if (still->contains(commit)) return source.reason;
    }
  }
  return std::nullopt;
}

}  // namespace vellicor::git
