/*
 * Runs one test of the current program again under user and group 65534. An environment variable
 * marks the second run, and a temporary home folder serves it until it ends.
 */
#include "core/testing/ordinary_user.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vellicor::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNobody = "65534";

}  // namespace

bool runs_as_root() { return ::geteuid() == 0; }

ProgramRun run_test_as_ordinary_user(const std::string& test_name) {
  // Only the second run has this variable; stopping here keeps a child that is still root from
  // starting itself endlessly.
  if (std::getenv("VELLICOR_TEST_AS_ORDINARY_USER") != nullptr) {
    return ProgramRun{.exit_code = -1, .output = "the run as an ordinary user still runs as root"};
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ProgramRun{.exit_code = -1, .output = "this test program cannot be found: " + ec.message()};
  // A home folder of its own: root's is closed to others.
  std::string home = (fs::temp_directory_path() / "vellicor-nobody-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so home holds the real path from here on.
  if (::mkdtemp(home.data()) == nullptr || ::chown(home.c_str(), 65534, 65534) != 0) {
    return ProgramRun{.exit_code = -1, .output = "no home folder for the user nobody could be made"};
  }
  ProgramRun run =
      run_program_with({"HOME=" + home, "VELLICOR_TEST_AS_ORDINARY_USER=1"},
                       {"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                        "--clear-groups", "--", program.string(), "--gtest_filter=" + test_name, "--gtest_color=no"},
                       fs::path(home) / "input");
  // The input file lies inside home and goes with it.
  fs::remove_all(home, ec);
  return run;
}

}  // namespace vellicor::testing
