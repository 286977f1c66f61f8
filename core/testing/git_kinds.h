#pragma once
// Part of the test kit (see kit.h), for tests of how the program meets git as users have it:
//
//   reftable_git()                      the folder of a git that keeps refs in the reftable format
//                                       (put it first on PATH: git starts git again for some of its
//                                       work), or why there is none, for the skip

#include <expected>
#include <filesystem>
#include <string>

#include "core/testing/kit.h"

namespace vellicor::testing {

// The git that VELLICOR_TEST_REFTABLE_GIT names (./test sets it when the checkout's
// ../shared/tools/git-reftable/git is there), once it has made a repository in that format.
std::expected<std::filesystem::path, std::string> reftable_git();

}  // namespace vellicor::testing
