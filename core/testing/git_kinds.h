#pragma once
// Part of the test kit (see kit.h), for tests of how the program meets git as users have it:
//
//   reftable_git()                      the folder of a git that keeps refs in the reftable format
//                                       (put it first on PATH: git starts git again for some of its
//                                       work), or why there is none, for the skip
//   RefFormat, ref_format_name(f)       the two formats git keeps refs in, "files" and "reftable"
//   format_row_name(f, row)             a table row's test name in format f: "reftable_<row_name(row)>"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/testing/kit.h"
#include "core/testing/rows.h"

namespace vellicor::testing {

enum class RefFormat { files, reftable };

inline std::string ref_format_name(RefFormat format) { return format == RefFormat::files ? "files" : "reftable"; }

inline std::string format_row_name(RefFormat format, std::string_view row) {
  return ref_format_name(format) + "_" + row_name(row);
}

// The git that VELLICOR_TEST_REFTABLE_GIT names (./test sets it when the checkout's
// ../shared/tools/git-reftable/git is there), once it has made a repository in that format.
std::expected<std::filesystem::path, std::string> reftable_git();

}  // namespace vellicor::testing
