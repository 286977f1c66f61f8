#pragma once
// Part of the test kit (see kit.h), for a table whose rows are tests of their own, so that CTest runs
// rows that share nothing side by side, each in a process of its own:
//
//   row_name("a detached commit, then back")   "a_detached_commit_then_back": the row's name as
//                                               GoogleTest takes it (letters and digits kept, every
//                                               other run of characters one "_")

#include <cctype>
#include <string>
#include <string_view>

namespace vellicor::testing {

inline std::string row_name(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !out.empty()) out += '_';
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

}  // namespace vellicor::testing
