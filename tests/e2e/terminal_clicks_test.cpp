// Clicks into a shell pane of the real window, with the system's clipboard and primary selection as
// another program sees and holds them.

#include <gtest/gtest.h>

#include <memory>

#include "core/base/files.h"
#include "core/base/json.h"
#include "tests/e2e/e2e_kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {
namespace {

// Does one step the terminal-clicks probe handed over (see terminal_clicks_probe.js) with the real
// pointer or the display's selections; what to write back as done.
std::string do_click_step(const Json& step, const std::string& display, std::unique_ptr<HeldSelection>& clipboard,
                          std::unique_ptr<HeldSelection>& primary, const std::map<std::string, std::string>& env,
                          const std::filesystem::path& dir) {
  const std::string what = step.value("do", "");
  if (what == "hold") {
    const std::string selection = step.value("selection", "");
    (selection == "PRIMARY" ? primary : clipboard) =
        std::make_unique<HeldSelection>(display, selection, step.value("text", ""));
    return "null";
  }
  if (what == "read") {
    XSession x(display);
    const auto text = x.selection_text(step.value("selection", ""), kExitTimeout);
    return text ? Json(*text).dump() : "null";
  }
  EXPECT_TRUE(pointer_step(step, env, dir)) << what;
  return "null";
}

// In a shell pane: a word selected with a double click is the primary selection; a right click
// copies a selection to the system clipboard (and clears it) and, with nothing selected, pastes what
// the clipboard holds; a middle click pastes the primary selection (the word selected, then a text
// another program holds), never the clipboard; a middle click on a link opens the link and pastes
// nothing.
TEST(Desktop, RightAndMiddleClicksInAShellCopyAndPasteThroughTheSystemSelections) {
  VirtualDisplay display;
  RunFolders run;
  const auto dir = run.home.path();
  auto env = run.simulated_env(display);
  env["SHELL"] = "/bin/bash";
  // The address opener records what it was asked to open.
  std::filesystem::create_directories(dir / "bin");
  write_file_atomic(dir / "bin" / "xdg-open",
                    "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir / "opened").string() + "'\n")
      .value();
  std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
  env["PATH"] = (dir / "bin").string() + ":" + env["PATH"];
  const auto output = dir / "probe.out";
  Child probe(VELLICOR_IPC_PROBE, {"terminal-clicks"}, env, output);
  std::unique_ptr<HeldSelection> clipboard, primary;
  take_steps(probe, dir, output,
             [&](const Json& step) { return do_click_step(step, display.name(), clipboard, primary, env, dir); });
  ASSERT_FALSE(HasFatalFailure());

  const std::optional<Json> report = probe_report(probe, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));
  EXPECT_EQ(r["selected"], "pick-42");
  EXPECT_EQ(r["primaryAfterSelect"], "pick-42");
  EXPECT_EQ(r["middlePastedSelection"], true);
  EXPECT_EQ(r["clearedByRight"], true);
  EXPECT_EQ(r["clipboardAfterRight"], "pick-42");
  EXPECT_EQ(r["rightPasted"], true);
  EXPECT_EQ(r["middlePastedPrimary"], true);
  EXPECT_EQ(r["linkHovered"], true);
  EXPECT_EQ(r["opened"], "https://example.org/terminal-link\n");
  EXPECT_EQ(r["afterLink"], true);
  // Each paste once, in order; the clipboard's texts were never pasted by a middle click, and the
  // click on the link pasted nothing.
  EXPECT_EQ(r["input"],
            Json::array({"pick-42", "echo pasted-$((2*4))", "echo primary-$((3*3))", "echo primary-$((3*3))"}));
}

}  // namespace
}  // namespace vellicor::e2e
