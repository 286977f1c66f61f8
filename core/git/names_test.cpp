/*
 * Checks tables of names against the exact output of slug and project_folder_name, and the message
 * text of GitError's forms. Each table row is a name and its expected result, and a failing row
 * prints its name.
 */
#include "core/git/names.h"

#include <gtest/gtest.h>

#include "core/git/git_error.h"

namespace vellicor::git {
namespace {

// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: without the split, the "be" of "ber" would become part of \x9c. Adjacent literals are
// joined again, so slug sees one name.
TEST(Slug, Cases) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"My Agent!", "my-agent"},
      {"\xc3\x9c" "ber 2 go", "ber-2-go"},                               // Über 2 go
      {"___", "agent"},
      {"\xc3\x9cn\xc3\xaf" "code Name", "n-code-name"},                     // Ünïcode Name
      {"--a--b--", "a-b"},
      {"", "agent"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "agent"},                             // 日本
      {"Fix  the BUG #42", "fix-the-bug-42"},
      {"abc", "abc"},
      {"a\xff" "b", "a-b"},
      {"../../etc", "etc"},
  };
  // clang-format on
  for (const auto& [name, expected] : cases) EXPECT_EQ(slug(name), expected) << name;
}

// The nine-dash row shows that replaced characters do not collapse into one "-" as they do in a
// slug, and "-secret" that a dash at the front survives the trim.
TEST(ProjectFolderName, Cases) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"  a/b:c  ", "a-b-c"},
      {"...", "project"},
      {"", "project"},
      {" \t ", "project"},
      {"<>:\"/\\|?*", "---------"},
      {"..", "project"},
      {"../secret", "-secret"},
      {". hidden .", "hidden"},
      {"caf\xc3\xa9 \xe2\x98\x95", "caf\xc3\xa9 \xe2\x98\x95"},             // non-ASCII stays
      {"tab\there", "tab-here"},
      {"c1\xc2\x85" "x", "c1-x"},                                          // U+0085 is a control
      {"del\x7f", "del-"},
      {"\xe2\x80\x83name\xe2\x80\x83", "name"},                            // Unicode spaces trimmed
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  // clang-format on
  for (const auto& [name, expected] : cases) EXPECT_EQ(project_folder_name(name), expected) << name;
}

TEST(GitErrorText, EveryForm) {
  // A failed start takes only a reason; the other forms put the given command after "git ".
  EXPECT_EQ(GitError::spawn("No such file or directory").message(),
            "git could not be started: No such file or directory");
  EXPECT_EQ(GitError::failed("worktree remove", "it has uncommitted changes, so it was left in place").message(),
            "git worktree remove failed: it has uncommitted changes, so it was left in place");
  EXPECT_EQ(GitError::cancelled("worktree add").message(), "git worktree add was called off");
  EXPECT_EQ(GitError::timed_out("branch -D b").message(), "git branch -D b did not end in time, so it was ended");
}

}  // namespace
}  // namespace vellicor::git
