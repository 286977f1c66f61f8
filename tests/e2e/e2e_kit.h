#pragma once
// What the end-to-end tests share: time bounds, a run's folders and environment, the probe
// program's report, and the hand-over of the steps a probe asks the test to do with the real
// pointer and keyboard.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/testing/kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {

using namespace std::chrono_literals;

// Start-up on a loaded machine can take several seconds; these bounds only catch a hang.
inline constexpr auto kStartTimeout = 120s;
inline constexpr auto kExitTimeout = 60s;

struct RunFolders {
  testing::ScratchDir home;
  // The desktop's "no animations" setting, which the web view reports as reduced motion: the
  // welcome screen of a first start then stores its key at once and animates nothing, so it
  // cannot hold up the page's frames on a busy machine.
  RunFolders() {
    const auto gtk = home.path() / "xdg-config" / "gtk-3.0";
    std::filesystem::create_directories(gtk);
    write_file_atomic(gtk / "settings.ini", "[Settings]\ngtk-enable-animations=0\n").value();
  }
  std::map<std::string, std::string> env(const VirtualDisplay& display) const {
    return {
        {"DISPLAY", display.name()},
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home.path() / "xdg-data").string()},
        {"XDG_CACHE_HOME", (home.path() / "xdg-cache").string()},
        {"XDG_CONFIG_HOME", (home.path() / "xdg-config").string()},
        {"VELLICOR_DATA_DIR", (home.path() / "data").string()},
        {"VELLICOR_MEASURE_FILE", (home.path() / "measure.json").string()},
        {"NO_AT_BRIDGE", "1"},
        // No agent program can be found, and the simulated providers are off unless a test asks.
        {"PATH", "/usr/bin:/bin"},
        {"VELLICOR_ENABLE_FAKES", "0"},
    };
  }
  // With the simulated providers on, for a probe that works in the scratch folder.
  std::map<std::string, std::string> simulated_env(const VirtualDisplay& display) const {
    auto out = env(display);
    out["VELLICOR_ENABLE_FAKES"] = "1";
    out["VELLICOR_PROBE_DIR"] = home.path().string();
    return out;
  }
};

// The JSON line the probe program printed into `output`, once it is there.
inline std::optional<Json> printed_report(const std::filesystem::path& output) {
  std::optional<Json> report;
  std::istringstream lines(read_file_or_empty(output));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{\"") && line.ends_with("}")) report = Json::parse(line, nullptr, false);
  }
  if (!report || !report->is_object()) return std::nullopt;
  return report;
}

// Waits for a started probe program to end and returns the one JSON line it reported.
inline std::optional<Json> probe_report(Child& probe, const std::filesystem::path& output) {
  const auto status = probe.wait_exit(kStartTimeout + kExitTimeout);
  EXPECT_EQ(status, 0) << read_file_or_empty(output);
  return printed_report(output);
}

// Runs the probe program with `args` and returns the one JSON line it reports.
inline std::optional<Json> run_probe(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::filesystem::path& output) {
  Child probe(VELLICOR_IPC_PROBE, args, env, output);
  return probe_report(probe, output);
}

// The contents of the probe's hand-over file `name` in `dir` (what to click where), once it is there.
inline Json handed_points(Child& probe, const std::filesystem::path& dir, const std::string& name) {
  const auto file = dir / name;
  testing::eventually([&] { return !read_file_or_empty(file).empty() || probe.wait_exit(0ms).has_value(); },
                      kStartTimeout);
  return Json::parse(read_file_or_empty(file), nullptr, false);
}

// Does the steps a probe hands over one by one (see `steps` in probe_kit.js) until the probe ends:
// `do_step` does a step and gives what to write back as done. Stops at a fatal failure.
template <typename DoStep>
void take_steps(Child& probe, const std::filesystem::path& dir, const std::filesystem::path& output, DoStep do_step) {
  for (int n = 1;; ++n) {
    const std::string name = std::to_string(n);
    const Json step = handed_points(probe, dir, "step-" + name);
    if (!step.is_object()) return;  // the probe has ended: its report says how far it came
    SCOPED_TRACE("step " + name + ": " + step.dump());
    const std::string done = do_step(step);
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << read_file_or_empty(output);
    write_file_atomic(dir / ("done-" + name), done).value();
  }
}

// Runs xdotool with `args` and waits for it.
inline void xdotool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const std::filesystem::path& dir) {
  Child run("/usr/bin/xdotool", args, env, dir / "xdotool.log");
  ASSERT_EQ(run.wait_exit(kExitTimeout), 0) << read_file_or_empty(dir / "xdotool.log");
}

// Does a step of the real pointer at the step's point "at" (window coordinates): "move" moves it
// there; "left", "middle" and "right" click that button there, pressed and released back to back as
// a quick click is; "double" is a double left click. Gives false for any other step.
inline bool pointer_step(const Json& step, const std::map<std::string, std::string>& env,
                         const std::filesystem::path& dir) {
  static const std::map<std::string, std::vector<std::string>> clicks = {
      {"move", {}},
      {"left", {"click", "1"}},
      {"middle", {"click", "2"}},
      {"right", {"click", "3"}},
      {"double", {"click", "--repeat", "2", "1"}},
  };
  const auto click = clicks.find(step.value("do", ""));
  if (click == clicks.end()) return false;
  std::vector<std::string> args = {"mousemove", std::to_string(step["at"][0].get<int>()),
                                   std::to_string(step["at"][1].get<int>())};
  args.insert(args.end(), click->second.begin(), click->second.end());
  xdotool(args, env, dir);
  return true;
}

}  // namespace vellicor::e2e
