// For the tests: removes one worktree as the program does, in a process of its own that a test can
// end at any moment. Usage: git_remove_probe <repository> <worktree folder>. Prints the answer.

#include <cstdio>

#include "core/git/git.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: git_remove_probe <repository> <worktree folder>\n");
    return 2;
  }
  const auto removed = vellicor::git::remove_worktree(argv[1], argv[2]);
  std::printf("%s\n", removed ? "removed" : removed.error().message().c_str());
  return removed ? 0 : 1;
}
