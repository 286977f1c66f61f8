// The real program's web view under a virtual display: what happens when its web process dies, and
// the welcome screen's sound.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/os/proc_table.h"
#include "core/testing/kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {
namespace {

using namespace std::chrono_literals;

// Start-up on a loaded machine can take several seconds; these bounds only catch a hang.
constexpr auto kPageTimeout = 120s;
constexpr auto kEndTimeout = 60s;

enum class Motion { full, none };

// The probe program in `mode` under a display and a home of its own; its window stays until the
// test closes it. With full motion the web view reports no reduced motion, so a first start's
// welcome screen animates and plays its sound; without, the desktop's "no animations" setting
// makes it store its key at once and stay still.
struct ProbeWindow {
  VirtualDisplay display;
  testing::ScratchDir home;
  std::unique_ptr<Child> program;

  ProbeWindow(const std::string& mode, Motion motion, std::map<std::string, std::string> extra = {}) {
    if (motion == Motion::none) {
      std::filesystem::create_directories(home.path() / "xdg-config" / "gtk-3.0");
      write_file_atomic(home.path() / "xdg-config" / "gtk-3.0" / "settings.ini",
                        "[Settings]\ngtk-enable-animations=0\n")
          .value();
    }
    std::map<std::string, std::string> env = {
        {"DISPLAY", display.name()},
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home.path() / "xdg-data").string()},
        {"XDG_CACHE_HOME", (home.path() / "xdg-cache").string()},
        {"XDG_CONFIG_HOME", (home.path() / "xdg-config").string()},
        {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()},
        {"VELLICOR_DATA_DIR", (home.path() / "data").string()},
        {"VELLICOR_PROBE_DIR", home.path().string()},
        {"VELLICOR_ENABLE_FAKES", "0"},
        {"NO_AT_BRIDGE", "1"},
        {"PATH", "/usr/bin:/bin"},
        {"SHELL", "/bin/bash"},
        // No sound server is reached and none is started: the media engine plays into a sink of its own.
        {"PULSE_SERVER", (home.path() / "runtime" / "no-sound-server").string()},
        {"JACK_NO_START_SERVER", "1"},
    };
    env.merge(extra);
    std::filesystem::create_directories(home.path() / "runtime");
    program = std::make_unique<Child>(VELLICOR_IPC_PROBE, std::vector<std::string>{mode}, env, output());
  }
  std::filesystem::path output() const { return home.path() / "probe.out"; }

  // The JSON lines the probe printed so far, in order.
  std::vector<Json> reports() const {
    std::vector<Json> out;
    std::istringstream lines(read_file_or_empty(output()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("{\"") || !line.ends_with("}")) continue;
      Json report = Json::parse(line, nullptr, false);
      if (report.is_object()) out.push_back(std::move(report));
    }
    return out;
  }

  // Waits for the probe's `n`-th report (from 1).
  std::optional<Json> report(std::size_t n) const {
    std::vector<Json> seen;
    if (!testing::eventually([&] { return (seen = reports()).size() >= n; }, kPageTimeout)) return std::nullopt;
    return seen[n - 1];
  }

  // The web view's processes below the program (the kernel keeps 15 characters of a command name).
  std::vector<pid_t> web_processes() const {
    const os::ProcessTable table = os::read_process_table();
    std::vector<pid_t> out;
    for (const std::uint32_t pid : os::descendants(static_cast<std::uint32_t>(program->pid()))) {
      const auto entry = table.find(pid);
      if (entry != table.end() && entry->second.name == "WebKitWebProces") out.push_back(static_cast<pid_t>(pid));
    }
    return out;
  }

  // Closes the window as the window manager's close button does; the program then ends with 0.
  void close() {
    XSession x(display.name());
    std::optional<WindowInfo> window;
    ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
    x.request_close(window->id);
    EXPECT_EQ(program->wait_exit(kEndTimeout), 0) << read_file_or_empty(output());
  }
};

// How often `text` holds `part`.
std::size_t times_in(const std::string& text, const std::string& part) {
  std::size_t times = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++times;
  return times;
}

// Kills the page's one web process as the kernel's out-of-memory killer does.
void kill_web_process(const ProbeWindow& probe) {
  std::vector<pid_t> web;
  ASSERT_TRUE(testing::eventually([&] { return (web = probe.web_processes()).size() == 1; }, 10s))
      << web.size() << " web processes";
  ASSERT_EQ(::kill(web.front(), SIGKILL), 0);
}

// The web process killed under an open shell: the page is loaded again in the same window, says
// why on standard error, shows the shell in its pane again with what it had printed, and the shell
// still takes input. Killed again and again, it is loaded again each time within the limit.
TEST(Desktop, APageWhoseWebProcessIsKilledIsDrawnAgainWithItsShell) {
  ProbeWindow probe("web-process", Motion::none);
  const std::optional<Json> first = probe.report(1);
  ASSERT_TRUE(first.has_value()) << read_file_or_empty(probe.output());
  ASSERT_EQ((*first)["load"], "first") << first->dump();
  ASSERT_EQ((*first)["marker"], true) << first->dump();
  const std::string shell = (*first)["shell"];

  for (std::size_t kill = 1; kill <= 2; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    kill_web_process(probe);
    const std::optional<Json> again = probe.report(1 + kill);
    ASSERT_TRUE(again.has_value()) << read_file_or_empty(probe.output());
    const Json& r = *again;
    EXPECT_EQ(r["load"], "again") << r.dump();
    EXPECT_EQ(r["running"], Json::array({shell})) << r.dump();
    EXPECT_EQ(r["reattached"], true) << r.dump();
    EXPECT_EQ(r["panes"], Json::array({Json{{"id", shell}, {"kind", "shell"}, {"alive", true}}})) << r.dump();
    EXPECT_EQ(r["keysBound"], 1) << r.dump();
    EXPECT_EQ(r["echoed"], true) << r.dump();
  }
  const std::string log = read_file_or_empty(probe.output());
  EXPECT_EQ(times_in(log, "the page's web process ended (it crashed or was killed); loading the page again"), 2u)
      << log;
  probe.close();
}

// A web process that dies once more than the limit allows is not started again: the window shows a
// message in its place, standard error says why, and the window still closes and ends the program.
TEST(Desktop, APageWhoseWebProcessDiesTooOftenGivesWayToAMessage) {
  ProbeWindow probe("web-process", Motion::none, {{"VELLICOR_PROBE_PAGE_RESTARTS", "0"}});
  const std::optional<Json> first = probe.report(1);
  ASSERT_TRUE(first.has_value()) << read_file_or_empty(probe.output());
  kill_web_process(probe);
  const std::string said = "the page was loaded again 0 times within 120 s, so it is not loaded again";
  ASSERT_TRUE(testing::eventually([&] { return read_file_or_empty(probe.output()).find(said) != std::string::npos; },
                                  kPageTimeout))
      << read_file_or_empty(probe.output());
  // The killed process is gone once the view has reaped it, and none took its place.
  std::vector<pid_t> web;
  EXPECT_TRUE(testing::eventually([&] { return (web = probe.web_processes()).empty(); }, kPageTimeout))
      << web.size() << " web processes";
  probe.close();
}

// A first start's welcome screen plays its sound without any click, at 0.85 of full volume, from a
// source the web view's media engine reads, and the sound reaches its end.
TEST(Desktop, AFirstStartsWelcomeSoundPlaysToItsEnd) {
  ProbeWindow probe("launch-sound", Motion::full);
  const std::optional<Json> report = probe.report(1);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(probe.output());
  ASSERT_EQ((*report)["plays"].size(), 1u) << report->dump();
  const Json& sound = (*report)["plays"][0];
  EXPECT_EQ(sound["onScreen"], true) << report->dump();
  EXPECT_EQ(sound["volume"], 0.85) << report->dump();
  EXPECT_FALSE(sound.contains("refused")) << report->dump();
  EXPECT_FALSE(sound.contains("error")) << report->dump();
  EXPECT_EQ(sound["started"], true) << report->dump();
  EXPECT_EQ(sound["playing"], true) << report->dump();
  EXPECT_EQ(sound["ended"], true) << report->dump();
  // 190 frames of 1152 samples at 48 kHz.
  EXPECT_NEAR(sound.value("duration", 0.0), 4.56, 0.05) << report->dump();
  EXPECT_NEAR(sound.value("at", 0.0), 4.56, 0.05) << report->dump();
  EXPECT_EQ(probe.program->wait_exit(kEndTimeout), 0) << read_file_or_empty(probe.output());
}

}  // namespace
}  // namespace vellicor::e2e
