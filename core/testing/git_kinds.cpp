/*
 * Finds a git able to create reftable repositories by trying it out, and otherwise returns a
 * message saying why there is none.
 */
#include "core/testing/git_kinds.h"

#include <cstdlib>

namespace vellicor::testing {

namespace fs = std::filesystem;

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
  // The git's own folder leads PATH so that any git it starts is the same one. The trial
  // repository lives in the scratch folder and goes with it on return.
  const ProgramRun made =
      run_program_with({"PATH=" + git.parent_path().string() + ":" + (path ? path : "")},
                       {git.string(), "init", "-q", "--ref-format=reftable", (dir / "r").string()}, dir / "input");
  if (made.exit_code != 0) {
    return std::unexpected(git.string() +
                           " (VELLICOR_TEST_REFTABLE_GIT) cannot make a reftable repository: " + made.output);
  }
  return git.parent_path();
}

}  // namespace vellicor::testing
