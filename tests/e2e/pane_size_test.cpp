// A new pane's program starts at the size its pane shows, in the real window: the first pane of an
// empty workspace and one opened after the last was closed, when the session header and the footer
// take their room as the pane opens.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/files.h"
#include "core/base/json.h"
#include "tests/e2e/e2e_kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {
namespace {

// A shell pane as the first pane, then an agent pane and another shell pane, each opened after the
// last pane was closed: each program reads its terminal's size as it starts (the shell through a
// `SHELL` that runs `stty size` before it starts bash, the simulated agent itself), and that is the
// size its pane shows once settled, the one size its emulator took.
TEST(Desktop, ANewPanesProgramStartsAtTheSizeItsPaneShows) {
  VirtualDisplay display;
  RunFolders run;
  const auto dir = run.home.path();
  auto env = run.simulated_env(display);
  const auto shell = dir / "sized-shell";
  write_file_atomic(shell, "#!/bin/sh\nstty size >> '" + (dir / "shell-sizes").string() + "'\nexec /bin/bash\n")
      .value();
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  env["SHELL"] = shell.string();
  env["VELLICOR_FAKE_SIZE_FILE"] = (dir / "agent-sizes").string();
  const auto output = dir / "probe.out";
  const std::optional<Json> report = run_probe({"pane-size"}, env, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));
  for (const char* round : {"firstShell", "firstAgent", "shellAfterClose"}) {
    SCOPED_TRACE(round);
    const Json& pane = r[round];
    ASSERT_TRUE(pane["shows"].is_string());
    EXPECT_EQ(pane["started"], pane["shows"]);
    EXPECT_EQ(pane["taken"], Json::array({pane["shows"]}));
  }
}

}  // namespace
}  // namespace vellicor::e2e
