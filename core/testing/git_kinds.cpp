#include "core/testing/git_kinds.h"

#include <unistd.h>

#include <cstdlib>

namespace vellicor::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNobody = "65534";

}  // namespace

std::expected<fs::path, std::string> reftable_git() {
  const char* named = std::getenv("VELLICOR_TEST_REFTABLE_GIT");
  if (named == nullptr || *named == '\0') {
    return std::unexpected(
        "no git that keeps refs in the reftable format: VELLICOR_TEST_REFTABLE_GIT names none (./test sets it "
        "when ../shared/tools/git-reftable/git is there; the system's git cannot make such a repository)");
  }
  const fs::path git = named;
  const ScratchDir dir;
  const char* path = std::getenv("PATH");
  const ProgramRun made =
      run_program_with({"PATH=" + git.parent_path().string() + ":" + (path ? path : "")},
                       {git.string(), "init", "-q", "--ref-format=reftable", (dir / "r").string()}, dir / "input");
  if (made.exit_code != 0) {
    return std::unexpected(git.string() +
                           " (VELLICOR_TEST_REFTABLE_GIT) cannot make a reftable repository: " + made.output);
  }
  return git.parent_path();
}

bool runs_as_root() { return ::geteuid() == 0; }

ProgramRun run_test_as_ordinary_user(const std::string& test_name) {
  if (std::getenv("VELLICOR_TEST_AS_ORDINARY_USER") != nullptr) {
    return ProgramRun{.exit_code = -1, .output = "the run as an ordinary user still runs as root"};
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ProgramRun{.exit_code = -1, .output = "this test program cannot be found: " + ec.message()};
  // A home folder of its own: root's is closed to others.
  std::string home = (fs::temp_directory_path() / "vellicor-nobody-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr || ::chown(home.c_str(), 65534, 65534) != 0) {
    return ProgramRun{.exit_code = -1, .output = "no home folder for the user nobody could be made"};
  }
  ProgramRun run =
      run_program_with({"HOME=" + home, "VELLICOR_TEST_AS_ORDINARY_USER=1"},
                       {"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                        "--clear-groups", "--", program.string(), "--gtest_filter=" + test_name, "--gtest_color=no"},
                       fs::path(home) / "input");
  fs::remove_all(home, ec);
  return run;
}

}  // namespace vellicor::testing
