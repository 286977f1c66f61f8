// Clicks of the real pointer on the page's controls in the real window, where the web view acts on
// presses in ways a browser does not.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "core/base/files.h"
#include "core/base/json.h"
#include "tests/e2e/e2e_kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {
namespace {

// Runs the probe `mode`, doing the pointer steps it hands over, and gives its report.
std::optional<Json> run_pointer_probe(const std::string& mode) {
  VirtualDisplay display;
  RunFolders run;
  const auto env = run.simulated_env(display);
  const auto dir = run.home.path();
  const auto output = dir / "probe.out";
  Child probe(VELLICOR_IPC_PROBE, {mode}, env, output);
  take_steps(probe, dir, output, [&](const Json& step) {
    EXPECT_TRUE(pointer_step(step, env, dir)) << step.dump();
    return std::string("done");
  });
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  std::optional<Json> report = probe_report(probe, output);
  EXPECT_TRUE(report.has_value()) << read_file_or_empty(output);
  return report;
}

// A right or a middle click leaves every checkbox and radio button of the page as it was, pressed on
// its label's text or on its box; a left click still ticks or unticks a checkbox and chooses a radio
// button. The controls: New agent's "Own Git worktree (recommended)", Delete project's "Also remove
// the agents' worktree folders", Delete agent's "Also remove its worktree folder", and Review mode's
// radio buttons (an agent, then Off); and the application menu's "Compact" checkbox item and "Dark"
// radio item.
TEST(Desktop, ARightOrMiddleClickLeavesEveryCheckboxAndRadioButtonAsItWas) {
  const std::optional<Json> report = run_pointer_probe("label-clicks");
  ASSERT_TRUE(report.has_value());
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));
  std::set<std::string> controls;
  for (const Json& press : r.value("presses", Json::array())) {
    const std::string control = press["control"], button = press["button"];
    controls.insert(control);
    const bool before = press["before"], after = press["after"];
    const std::string kind = press["kind"];
    const bool expected = button != "left" ? before : kind == "radio" || kind == "menuitemradio" ? true : !before;
    EXPECT_EQ(after, expected) << "a " << button << " click on " << control << "'s "
                               << press["where"].get<std::string>() << "; the page saw " << press["seen"].dump();
  }
  EXPECT_EQ(controls,
            (std::set<std::string>{"Own Git worktree (recommended)", "Also remove the agents' worktree folders",
                                   "Also remove its worktree folder", "Review mode: Probe agent", "Review mode: Off",
                                   "the menu's Compact", "the menu's Dark"}));
}

// The pointer rests on a sidebar row until its tooltip shows (the project's folder; the agent's
// name and key), then moves to the row's "More" button and clicks it: the menu opens, and its
// Delete entry opens its dialog. The tooltip was never drawn over the button, nor took its presses.
TEST(Desktop, AfterATooltipShowsTheRowsMoreButtonOpensItsMenu) {
  const std::optional<Json> report = run_pointer_probe("tooltip-clicks");
  ASSERT_TRUE(report.has_value());
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));
  const Json rows = r.value("rows", Json::array());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["tip"], r["folder"]);
  EXPECT_EQ(rows[1]["tip"], "Probe agent · Ctrl+1");
  for (const Json& row : rows) {
    const std::string which = row["row"];
    EXPECT_EQ(row["moreUnderTip"], "itself") << which;
    EXPECT_EQ(row["tipOverMore"], false) << which;
    EXPECT_EQ(row["tipTakesPresses"], false) << which;
    EXPECT_EQ(row["menuOpened"], true) << which;
    EXPECT_EQ(row["dialogOpened"], true) << which;
  }
}

}  // namespace
}  // namespace vellicor::e2e
