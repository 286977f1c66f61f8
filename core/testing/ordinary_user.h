#pragma once
// Part of the test kit (see kit.h), for tests that need an ordinary user's view of permissions:
//
//   runs_as_root()                      whether this test process runs as root, which reads, enters
//                                       and deletes whatever it likes
//   run_test_as_ordinary_user("S.T")    runs this test program again with only that test, as the
//                                       user nobody with a home folder of its own, and gives its
//                                       exit code and output
//   rerun_as_ordinary_user()            the same for the running test: "" when that run passed it
//                                       ("[  PASSED  ] 1 test."), else its exit code and output
//
// A test whose case needs an ordinary user's permissions, when it runs as root (as CI does), runs
// itself again this way instead of skipping:
//   if (testing::runs_as_root()) {
//     EXPECT_EQ(testing::rerun_as_ordinary_user(), "");
//     return;
//   }

#include <gtest/gtest.h>

#include <string>

#include "core/testing/kit.h"

namespace vellicor::testing {

bool runs_as_root();

ProgramRun run_test_as_ordinary_user(const std::string& test_name);

inline std::string rerun_as_ordinary_user() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const ProgramRun run = run_test_as_ordinary_user(std::string(test->test_suite_name()) + "." + test->name());
  if (run.exit_code == 0 && run.output.find("[  PASSED  ] 1 test.") != std::string::npos) return "";
  return "exit code " + std::to_string(run.exit_code) + ":\n" + run.output;
}

}  // namespace vellicor::testing
