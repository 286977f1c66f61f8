#pragma once
// Part of the test kit (see kit.h), for tests of how the program meets git as users have it:
//
//   reftable_git()                      the folder of a git that keeps refs in the reftable format
//                                       (put it first on PATH: git starts git again for some of its
//                                       work), or why there is none, for the skip
//   runs_as_root()                      whether this test process runs as root, which reads, enters
//                                       and deletes whatever it likes
//   run_test_as_ordinary_user("S.T")    runs this test program again with only that test, as the
//                                       user nobody with a home folder of its own, and gives its
//                                       exit code and output

#include <expected>
#include <filesystem>
#include <string>

#include "core/testing/kit.h"

namespace vellicor::testing {

// The git that VELLICOR_TEST_REFTABLE_GIT names (./test sets it when the checkout's
// ../shared/tools/git-reftable/git is there), once it has made a repository in that format.
std::expected<std::filesystem::path, std::string> reftable_git();

bool runs_as_root();

ProgramRun run_test_as_ordinary_user(const std::string& test_name);

}  // namespace vellicor::testing
