// The real program under a virtual display.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <system_error>

#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/brain/sqlite.h"
#include "core/os/proc_table.h"
#include "core/testing/https_server.h"
#include "core/testing/kit.h"
#include "core/testing/notification_daemon.h"
#include "core/testing/processes.h"
#include "tests/e2e/e2e_kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {
namespace {

using namespace std::chrono_literals;

// The probe in `mode`, run once under a display and folders of its own, with the simulated
// providers on or off. Its report when it gave one without an error (a failure is recorded).
struct FreshProbe {
  VirtualDisplay display;
  RunFolders run;
  std::optional<Json> report;

  FreshProbe(const std::string& mode, bool simulated) {
    const auto output = run.home.path() / "probe.out";
    report = run_probe({mode}, simulated ? run.simulated_env(display) : run.env(display), output);
    if (!report) {
      ADD_FAILURE() << "no report: " << read_file_or_empty(output);
    } else if (report->contains("error")) {
      ADD_FAILURE() << "the probe failed: " << report->dump(2);
      report.reset();
    }
  }
};

// The name of the visible window whose name holds "Brenmoor", as xdotool reads it ("" when none).
std::string window_name(const std::map<std::string, std::string>& env, const std::filesystem::path& dir) {
  const auto found = dir / "xdotool-search.out";
  Child search("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "Brenmoor"}, env, found);
  if (search.wait_exit(kExitTimeout) != 0) return "";
  std::istringstream ids(read_file_or_empty(found));
  std::string id;
  if (!std::getline(ids, id) || id.empty()) return "";
  const auto named = dir / "xdotool-name.out";
  Child get("/usr/bin/xdotool", {"getwindowname", id}, env, named);
  if (get.wait_exit(kExitTimeout) != 0) return "";
  std::string name = read_file_or_empty(named);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

TEST(Desktop, StartsMeasuresKeepsItsMinimumSizeAndEndsWhenClosed) {
  VirtualDisplay display;
  RunFolders run;
  const auto measure = run.home.path() / "measure.json";
  Child program(VELLICOR_BRENMOOR, {}, run.env(display), run.home.path() / "output.log");

  ASSERT_TRUE(testing::eventually([&] { return !read_file_or_empty(measure).empty(); }, kStartTimeout))
      << read_file_or_empty(run.home.path() / "output.log");
  const std::string text = read_file_or_empty(measure);
  const std::string prefix = "{\"ui_ready_ms\": ", suffix = "}\n";
  ASSERT_TRUE(text.starts_with(prefix) && text.ends_with(suffix)) << text;
  const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << text;

  XSession x(display.name());
  std::optional<WindowInfo> window;
  ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
  EXPECT_EQ(window->width, 1320);
  EXPECT_EQ(window->height, 840);
  EXPECT_EQ(window->min_width, 960);
  EXPECT_EQ(window->min_height, 600);

  x.resize(window->id, 400, 300);
  std::optional<WindowInfo> shrunk;
  EXPECT_TRUE(testing::eventually(
      [&] {
        shrunk = x.window_info(window->id);
        return shrunk && shrunk->width == 960 && shrunk->height == 600;
      },
      10s))
      << shrunk->width << "x" << shrunk->height;

  // The web view's own data lives under the user's data folder, not beside the program.
  EXPECT_TRUE(std::filesystem::exists(run.home.path() / "xdg-data" / "dev.vellicor.desktop" / "webview"));

  x.request_close(window->id);
  EXPECT_EQ(program.wait_exit(kExitTimeout), 0) << read_file_or_empty(run.home.path() / "output.log");
}

TEST(Desktop, PageSideOfTheBridge) {
  VirtualDisplay display;
  RunFolders run;
  const auto output = run.home.path() / "probe.out";
  const std::optional<Json> report = run_probe({}, run.env(display), output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));

  EXPECT_EQ(r["origin"], "vellicor://localhost");
  // Message boxes, save dialogs and the updater's own commands are refused before anything runs.
  EXPECT_EQ(r["message"], (Json{{"err", "Command plugin:dialog|message not allowed"}, {"type", "string"}}));
  EXPECT_EQ(r["ask"]["err"], "Command plugin:dialog|ask not allowed");
  EXPECT_EQ(r["save"]["err"], "Command plugin:dialog|save not allowed");
  EXPECT_EQ(r["updaterCheck"]["err"], "Command plugin:updater|check not allowed");
  EXPECT_EQ(r["updaterInstall"]["err"], "Command plugin:updater|download_and_install not allowed");
  // A failing command rejects with its plain error text.
  EXPECT_EQ(r["fail"], (Json{{"err", "the probe failed on purpose"}, {"type", "string"}}));
  EXPECT_EQ(r["unknown"]["err"], "Command Snapshot not found");
  EXPECT_EQ(r["argError"]["err"],
            "invalid args `from` for command `probe_output`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(r["argType"]["err"],
            "invalid args `count` for command `probe_output`: invalid type: floating point `2.5`, expected usize");
  EXPECT_EQ(r["snapshot"]["ok"],
            (Json{{"providers", Json::array()},
                  {"missing_providers", {"Claude Code (claude) was not found", "Codex (codex) was not found"}},
                  {"profiles", Json::array()},
                  {"projects", Json::array()},
                  {"sessions", Json::array()},
                  {"approvals", Json::array()}}));
  EXPECT_TRUE(r["uiReady"]["ok"].is_number_unsigned());
  // A byte reply arrives as an ArrayBuffer.
  EXPECT_EQ(r["bytes"], (Json{{"isArrayBuffer", true}, {"values", {0, 1, 127, 128, 254, 255}}}));
  // 1,000 events sent from a worker thread arrive in order; none after unlistening.
  EXPECT_EQ(r["events"], (Json{{"answer", {{"ok", nullptr}}}, {"count", 1000}, {"inOrder", true}}));
  EXPECT_EQ(r["afterUnlisten"], 1000);
  // Channel messages arrive as binary, in order.
  EXPECT_EQ(r["channel"], "message 0message 1message 2");
  EXPECT_EQ(r["badChannel"]["err"],
            "invalid args `onData` for command `probe_channel`: invalid channel value `nope`, expected a string in the "
            "`__CHANNEL__:ID` format");
  // alert returns at once; confirm's message box is refused, so it resolves to false.
  EXPECT_EQ(r["alert"], "undefined");
  EXPECT_EQ(r["confirm"], false);
  // The policy refuses inline scripts and network requests.
  EXPECT_EQ(r["inlineScriptRan"], false);
  EXPECT_TRUE(r["fetch"].contains("err"));
  // The view never leaves the app origin.
  EXPECT_EQ(r["openedWindow"], false);
  EXPECT_TRUE(r["afterNavigation"].get<std::string>().starts_with("vellicor://localhost/"));
  // A message for a channel of the earlier page load does not reach the new load's channel of
  // the same number.
  EXPECT_EQ(r["sameIdInNewLoad"], true);
  EXPECT_EQ(r["staleMessages"], 0);
}

TEST(Desktop, SimulatedProvidersOnlyWhenTheSwitchIsExactlyOne) {
  VirtualDisplay display;
  const Json both_missing = {"Claude Code (claude) was not found", "Codex (codex) was not found"};
  const Json simulated = Json::parse(R"j([{"fake":true,"id":"fake-claude","name":"Claude (FAKE)"},)j"
                                     R"j({"fake":true,"id":"fake-codex","name":"Codex (FAKE)"}])j");
  for (const std::string value : {"1", "true", " 1", "01", ""}) {
    SCOPED_TRACE("VELLICOR_ENABLE_FAKES=\"" + value + "\"");
    RunFolders run;
    auto env = run.env(display);
    env["VELLICOR_ENABLE_FAKES"] = value;
    const auto output = run.home.path() / "probe.out";
    const std::optional<Json> report = run_probe({"snapshot"}, env, output);
    ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
    const Json& snapshot = (*report)["snapshot"]["ok"];
    EXPECT_EQ(snapshot["providers"], value == "1" ? simulated : Json::array());
    EXPECT_EQ(snapshot["missing_providers"], both_missing);
  }
}

// A shell pane of the real page: its pty has the pane's size, it comes back with its output after
// a reload of the page and still takes input, and its end shows the exit line with the code.
TEST(Desktop, ShellPaneSizeReattachAndExit) {
  VirtualDisplay display;
  RunFolders run;
  auto env = run.env(display);
  env["SHELL"] = "/bin/bash";
  const auto output = run.home.path() / "probe.out";
  const std::optional<Json> report = run_probe({"terminal"}, env, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));

  EXPECT_EQ(r["sub"], "bash · Home folder");
  // `stty size` prints rows and columns; they are the emulator's, fitted to its slot.
  EXPECT_EQ(r["stty"], r["pane"]);
  EXPECT_EQ(r["recorded"], r["pane"]);
  const std::string size = r["pane"].get<std::string>();
  const int rows = std::stoi(size.substr(0, size.find(' '))), cols = std::stoi(size.substr(size.find(' ') + 1));
  EXPECT_GT(rows, 20);
  EXPECT_GT(cols, 80);
  EXPECT_LT(cols * 7, r["slot"]["width"].get<int>());
  EXPECT_GT(cols * 9, r["slot"]["width"].get<int>());

  EXPECT_EQ(r["reattached"], true);
  EXPECT_EQ(r["panes"].size(), 1u);
  EXPECT_EQ(r["panes"][0]["kind"], "shell");
  EXPECT_EQ(r["panes"][0]["title"], "Terminal");
  EXPECT_EQ(r["echoed"], true);
  EXPECT_EQ(r["alive"], false);
  EXPECT_EQ(r["exit"], 3);
  EXPECT_EQ(r["lastLine"], "── Process exited with code 3. Press Enter to close, or Ctrl+Shift+W. ──");
}

// A simulated Claude Code session driven through the page's bridge: headless with a permission
// request shown as a card in the inbox and approved there, then in its agent terminal.
TEST(Desktop, ASimulatedSessionEndToEnd) {
  VirtualDisplay display;
  RunFolders run;
  auto env = run.simulated_env(display);
  env["VELLICOR_FAKE_TOOL"] = "ls";
  const auto output = run.home.path() / "probe.out";
  Child probe(VELLICOR_IPC_PROBE, {"session"}, env, output);
  // While the request waits on its card, the window's title counts it; the probe approves the
  // request once it has the title back.
  std::string title;
  if (testing::eventually([&] { return std::filesystem::exists(run.home.path() / "request-waiting"); },
                          kStartTimeout)) {
    testing::eventually([&] { return (title = window_name(env, run.home.path())) == "(1) Brenmoor"; }, 30s);
  }
  ASSERT_TRUE(write_file_atomic(run.home.path() / "window-title", title.empty() ? "(no window)" : title));
  EXPECT_EQ(title, "(1) Brenmoor");
  const std::optional<Json> report = probe_report(probe, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  EXPECT_FALSE(r.contains("error"));
  EXPECT_EQ(r["profileLabel"], "Probe");
  EXPECT_EQ(r["checked"]["state"], "signed_in");
  EXPECT_EQ(r["profileEvents"], (Json{"checking", "signed_in"}));
  EXPECT_EQ(r["projectId"], "probe-app");
  EXPECT_EQ(r["created"], "stopped");
  // The start answers once the agent runs; the agent reports its own state (running, then idle)
  // around that moment.
  EXPECT_TRUE(r["launched"] == "starting" || r["launched"] == "running" || r["launched"] == "idle") << r["launched"];
  EXPECT_EQ(r["ranHeadless"], true);
  EXPECT_EQ(r["sent"], nullptr);
  EXPECT_EQ(r["sawTurn"], true);
  EXPECT_EQ(r["approval"], (Json{{"kind", "command"}, {"title", "Bash"}}));
  EXPECT_EQ(r["cardTitle"], "Probe agent wants to run a command");
  EXPECT_EQ(r["focused"], true);
  EXPECT_EQ(r["windowTitle"], "(1) Brenmoor");
  EXPECT_EQ(r["ranTool"], true);
  EXPECT_EQ(r["cardGone"], true);
  EXPECT_EQ(r["resolved"], "approved");
  EXPECT_EQ(r["titleAfter"], "Brenmoor");
  EXPECT_EQ(r["stopped"], nullptr);
  EXPECT_EQ(r["afterStop"], "stopped");
  EXPECT_EQ(r["terminal"], "running");
  EXPECT_EQ(r["greeting"], true);
  EXPECT_EQ(r["echoed"], true);
  EXPECT_EQ(r["closed"], nullptr);
  EXPECT_EQ(r["afterClose"], "stopped");
  EXPECT_EQ(r["termExit"], (Json{"code", "id", "type"}));
  EXPECT_EQ(r["deleted"], nullptr);
  EXPECT_EQ(r["sessionsLeft"], 0);
}

// New project through the page's own palette and form, under a temporary parent: the command makes
// the folder with its repository and README, the sidebar shows the project's group, and after a
// reload the form offers the same parent again.
TEST(Desktop, NewProjectUnderATemporaryParent) {
  VirtualDisplay display;
  RunFolders run;
  auto env = run.env(display);
  const auto parent = run.home.path() / "code";
  std::filesystem::create_directories(parent);
  env["VELLICOR_PROBE_DIR"] = parent.string();
  const auto output = run.home.path() / "probe.out";
  const std::optional<Json> report = run_probe({"project"}, env, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));

  const auto folder = parent / "Probe App";
  EXPECT_EQ(r["firstLocation"], "");
  EXPECT_EQ(r["hint"],
            "Brenmoor creates " + folder.string() + ", runs git init and makes a first commit with a README.");
  EXPECT_EQ(r["toast"], "Created " + folder.string() + " with a Git repository.");
  EXPECT_EQ(r["groups"], (Json{"Probe App"}));
  EXPECT_EQ(r["stored"], parent.string() + "/");
  EXPECT_EQ(r["offered"], parent.string() + "/");

  EXPECT_TRUE(std::filesystem::is_directory(folder / ".git"));
  EXPECT_EQ(read_file_or_empty(folder / "README.md"), "# Probe App\n");
  const auto log = testing::run_program({"git", "-C", folder.string(), "log", "--format=%s"});
  EXPECT_EQ(log.output, "Initial commit\n");
}

// A worktree agent whose branch name git refuses: its pane shows git's reason line by line from the
// left edge (in the pane and in the problem panel's log), and its Delete dialog neither offers to
// remove a worktree that was never made nor speaks of its branch; an agent whose start made its
// worktree gets the usual row.
TEST(Desktop, AnAgentWhoseWorktreeWasNeverMadeShowsGitsReasonLineByLineAndNoWorktreeToRemove) {
  const FreshProbe probe("failed-start", true);
  ASSERT_TRUE(probe.report.has_value());
  const Json& r = *probe.report;
  SCOPED_TRACE(r.dump(2));

  const std::string error = r["refusedError"].get<std::string>();
  std::vector<std::string> reason;
  std::istringstream lines(error);
  for (std::string line; std::getline(lines, line);) reason.push_back(line);
  ASSERT_EQ(reason.size(), 2u);
  EXPECT_TRUE(reason[0].starts_with("git worktree add -b bad branch..name ")) << reason[0];
  EXPECT_TRUE(reason[0].ends_with(" failed: Preparing worktree (new branch 'bad branch..name')")) << reason[0];
  EXPECT_EQ(reason[1], "fatal: 'bad branch..name' is not a valid branch name");
  Json shown = reason;
  shown.push_back("Press Enter to try again, or Ctrl+Shift+W to close.");
  EXPECT_EQ(r["refusedLines"], shown);
  EXPECT_EQ(r["refusedLog"], shown);

  const std::string description =
      "This ends its terminal and removes it from Brenmoor. Its sign-in profile and the project brain are not touched.";
  EXPECT_EQ(r["refusedDialog"], (Json{{"description", description}, {"rows", Json::array()}}));
  EXPECT_EQ(r["madeDialog"]["description"], description);
  ASSERT_EQ(r["madeDialog"]["rows"].size(), 1u);
  const std::string row = r["madeDialog"]["rows"][0].get<std::string>();
  const std::string folder = (probe.run.home.path() / "data" / "worktrees" / "probe-app" / "made-").string();
  EXPECT_TRUE(row.starts_with("Also remove its worktree folder" + folder)) << row;
  EXPECT_TRUE(
      row.ends_with("Kept if it has uncommitted changes. The branch vellicor/made and its commits stay in your "
                    "repository either way."))
      << row;
  EXPECT_EQ(r["snapshotWorktrees"]["Refused"], nullptr);
  EXPECT_TRUE(r["snapshotWorktrees"]["Made"].get<std::string>().starts_with("worktrees/probe-app/made-"));
}

// A desktop notification through a notification daemon on a private session bus: the daemon gets
// the approval's title and body (handed to the bus before the page hears of the approval), and a
// click on it brings the window forward (it takes the keyboard focus) and opens the approval in the
// page.
TEST(Desktop, AnApprovalsNotificationReachesTheDaemonAndAClickOpensIt) {
  ASSERT_TRUE(testing::SessionBus::get().up()) << "dbus-daemon did not start";
  testing::RecordingDaemon daemon;
  ASSERT_TRUE(daemon.serving());
  VirtualDisplay display;
  RunFolders run;
  auto env = run.simulated_env(display);
  env["VELLICOR_FAKE_TOOL"] = "ls";
  env["DBUS_SESSION_BUS_ADDRESS"] = testing::SessionBus::get().address();
  const auto output = run.home.path() / "probe.out";
  Child probe(VELLICOR_IPC_PROBE, {"notify"}, env, output);
  // The daemon is served on this thread, so every wait runs its main context.
  const auto ended = [&] { return probe.wait_exit(0ms).has_value(); };
  const auto step = [&](const std::string& name) {
    testing::pump_until([&] { return std::filesystem::exists(run.home.path() / name) || ended(); }, kStartTimeout);
    return std::filesystem::exists(run.home.path() / name);
  };

  ASSERT_TRUE(step("approval-waiting")) << read_file_or_empty(output);
  // Sent before the page heard of it; the daemon's side of the bus may still be passing it on.
  testing::pump_until([&] { return !daemon.received().empty(); }, kStartTimeout);
  const auto got = daemon.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "Probe agent needs you · Probe App");
  EXPECT_EQ(got[0].body, "Bash · Probe\nls");
  XSession x(display.name());
  x.unfocus();
  write_file_atomic(run.home.path() / "unfocused", "").value();
  ASSERT_TRUE(step("ready-for-click")) << read_file_or_empty(output);
  daemon.click(got[0].id);

  EXPECT_TRUE(testing::pump_until(ended, kExitTimeout));
  EXPECT_EQ(probe.wait_exit(0ms), 0) << read_file_or_empty(output);
  const std::optional<Json> report = printed_report(output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  EXPECT_FALSE(r.contains("error"));
  EXPECT_EQ(r["focusedBeforeClick"], false);
  EXPECT_EQ(r["openedApproval"], true);
  EXPECT_EQ(r["opened"], (Json{"approval " + r["approvalId"].get<std::string>()}));
  EXPECT_EQ(r["focusedAfterClick"], true);
  EXPECT_EQ(daemon.received().size(), 1u);
}

// "Check for updates" chosen in the page's menu of a build without an update service: the native
// check answers that updates are not set up, and the page says so in a toast.
TEST(Desktop, CheckForUpdatesWithoutAServiceSaysSo) {
  const FreshProbe probe("update-menu", false);
  ASSERT_TRUE(probe.report.has_value());
  const Json& r = *probe.report;
  SCOPED_TRACE(r.dump(2));
  EXPECT_EQ(r["toast"], "Updates aren't set up in this build.");
  EXPECT_EQ(r["shown"], "Updates aren't set up in this build.");
  EXPECT_EQ(r["card"], false);
}

// Does one step the right-click probe handed over (see right_click_probe.js) with the real pointer
// and keyboard.
void do_pointer_step(const Json& step, XSession& x, const std::map<std::string, std::string>& env,
                     const std::filesystem::path& dir) {
  const std::string what = step.value("do", "");
  const std::string at_x = std::to_string(step["at"][0].get<int>()), at_y = std::to_string(step["at"][1].get<int>());
  if (what == "right" || what == "left") {
    pointer_step(step, env, dir);
    return;
  }
  if (what == "right-down") {
    xdotool({"mousemove", at_x, at_y, "mousedown", "3"}, env, dir);
    return;
  }
  if (what == "right-up") {
    xdotool({"mouseup", "3"}, env, dir);
    return;
  }
  ASSERT_EQ(what, "field-menu");
  const auto windows = x.viewable_windows().size();
  xdotool({"mousemove", at_x, at_y, "click", "3"}, env, dir);
  ASSERT_TRUE(testing::eventually([&] { return x.viewable_windows().size() > windows; }, kStartTimeout))
      << "no editing menu showed";
  xdotool({"key", step.value("key", "")}, env, dir);
  ASSERT_TRUE(testing::eventually([&] { return x.viewable_windows().size() == windows; }, kStartTimeout))
      << "the editing menu stayed open";
}

// A right click anywhere, then a left click on a control that acts on the press (a menu button):
// the left press reaches the page as a press of its own, and the menu opens. Whether the web view
// showed its editing menu for the right click (a text field's, closed with Escape or by choosing an
// entry) or showed none (the sidebar's and the workspace's empty space, an agent row, a project
// heading, the Inbox entry, each pressed and released back to back as a quick click is, or released
// only once the page has the click), and whether an editing menu has shown before in this program
// or not.
TEST(Desktop, ALeftPressAfterARightClickIsAPressOfItsOwn) {
  VirtualDisplay display;
  RunFolders run;
  auto env = run.simulated_env(display);
  const auto dir = run.home.path();
  const auto output = dir / "probe.out";
  Child probe(VELLICOR_IPC_PROBE, {"right-click"}, env, output);
  XSession x(display.name());
  take_steps(probe, dir, output, [&](const Json& step) {
    do_pointer_step(step, x, env, dir);
    return std::string("done");
  });
  ASSERT_FALSE(HasFatalFailure());

  const std::optional<Json> report = probe_report(probe, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  const Json& r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));
  EXPECT_EQ(r["entryChosen"], true);
  const Json presses = r.value("presses", Json::array());
  EXPECT_FALSE(presses.empty());
  for (const Json& press : presses) {
    const std::string which = press.value("after", "") + ", then a left click on " + press.value("on", "");
    // From the right click on: its release once, then the left press as a press of its own (not as a
    // move with another button held).
    const Json seen = press.value("seen", Json::array());
    EXPECT_EQ(std::ranges::count(seen, Json("pointerup 2/0")), 1) << which;
    EXPECT_EQ(std::ranges::count(seen, Json("pointerdown 0/1")), 1) << which;
    EXPECT_EQ(
        std::ranges::count_if(seen, [](const Json& e) { return e.get<std::string>().starts_with("pointermove 0/"); }),
        0)
        << which;
    if (press.contains("opened")) {
      EXPECT_EQ(press["opened"], true) << which;
    }
  }
}

// The processes below `ancestor` whose command name is `name`.
int descendants_named(pid_t ancestor, const std::string& name) {
  const os::ProcessTable table = os::read_process_table();
  int found = 0;
  for (const std::uint32_t pid : os::descendants(static_cast<std::uint32_t>(ancestor))) {
    if (const auto entry = table.find(pid); entry != table.end() && entry->second.name == name) ++found;
  }
  return found;
}

// A process as /proc shows it: its command name and its start time (which tells a reused id apart).
struct LiveProcess {
  std::string name;
  std::string start;
  bool operator==(const LiveProcess&) const = default;
};

// `pid` as it is now, or nothing when it has ended (a zombie counts as ended).
std::optional<LiveProcess> live_process(std::uint32_t pid) {
  const std::string stat = read_file_or_empty("/proc/" + std::to_string(pid) + "/stat");
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  // After the name: state, then 18 more fields before the start time.
  std::istringstream fields(stat.substr(close + 1));
  std::string state, field;
  fields >> state;
  for (int i = 0; i < 19 && fields >> field;) ++i;
  if (state == "Z" || state == "X" || field.empty()) return std::nullopt;
  return LiveProcess{stat.substr(open + 1, close - open - 1), field};
}

using ProcessSet = std::map<std::uint32_t, LiveProcess>;

// Every live process below `ancestor`.
ProcessSet processes_below(pid_t ancestor) {
  ProcessSet out;
  for (const std::uint32_t pid : os::descendants(static_cast<std::uint32_t>(ancestor))) {
    if (auto process = live_process(pid)) out.emplace(pid, std::move(*process));
  }
  return out;
}

int count_named(const ProcessSet& processes, const std::string& name) {
  return static_cast<int>(std::ranges::count_if(processes, [&](const auto& p) { return p.second.name == name; }));
}

// The processes of `seen` that still run.
ProcessSet still_running(const ProcessSet& seen) {
  ProcessSet out;
  for (const auto& [pid, process] : seen) {
    if (live_process(pid) == process) out.emplace(pid, process);
  }
  return out;
}

std::string describe(const ProcessSet& processes) {
  std::string out;
  for (const auto& [pid, process] : processes) out += std::to_string(pid) + " " + process.name + "\n";
  return out;
}

// The probe program with two simulated agents running headless and a shell terminal open, its window
// still up.
struct RunningAgents {
  VirtualDisplay display;
  RunFolders run;
  std::unique_ptr<Child> program;
  Json report;
  ProcessSet processes;  // everything below the program once all three run

  RunningAgents() {
    auto env = run.simulated_env(display);
    env["SHELL"] = "/bin/bash";
    program = std::make_unique<Child>(VELLICOR_IPC_PROBE, std::vector<std::string>{"shutdown"}, env, output());
  }
  std::filesystem::path output() const { return run.home.path() / "probe.out"; }

  // Waits for the probe's report; false when it did not come or something failed.
  bool wait_until_running() {
    std::optional<Json> found;
    if (!testing::eventually([&] { return (found = printed_report(output())).has_value(); }, kStartTimeout)) {
      ADD_FAILURE() << "no report: " << read_file_or_empty(output());
      return false;
    }
    report = *found;
    // The shell's background program may still be on its way to exec.
    testing::eventually(
        [&] {
          processes = processes_below(program->pid());
          return count_named(processes, "fake-claude") == 2 && count_named(processes, "bash") == 1 &&
                 count_named(processes, "sleep") == 1;
        },
        10s);
    EXPECT_FALSE(report.contains("error")) << report.dump();
    EXPECT_EQ(report["running"], true) << report.dump();
    EXPECT_EQ(report["shell"], true) << report.dump();
    EXPECT_EQ(report["sessions"].size(), 2u) << report.dump();
    EXPECT_EQ(count_named(processes, "fake-claude"), 2) << describe(processes);
    EXPECT_EQ(count_named(processes, "bash"), 1) << describe(processes);
    EXPECT_EQ(count_named(processes, "sleep"), 1) << describe(processes);
    return !::testing::Test::HasFailure();
  }
};

// Closing the window while two headless agents and a shell run: the window goes, the program ends
// with 0 and takes every process it started with it, and the sessions stay stored.
TEST(Desktop, ClosingTheWindowStopsTheRunningAgentsAndLeavesNoProcess) {
  RunningAgents agents;
  ASSERT_TRUE(agents.wait_until_running());
  XSession x(agents.display.name());
  std::optional<WindowInfo> window;
  ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));

  x.request_close(window->id);
  EXPECT_TRUE(testing::eventually([&] { return !x.find_window("Brenmoor").has_value(); }, kExitTimeout));
  EXPECT_EQ(agents.program->wait_exit(kExitTimeout), 0) << read_file_or_empty(agents.output());
  ProcessSet left;
  EXPECT_TRUE(testing::eventually([&] { return (left = still_running(agents.processes)).empty(); }, kExitTimeout))
      << describe(left);

  // A shutdown stops sessions; it keeps them for the next start.
  const Json stored =
      Json::parse(read_file_or_empty(agents.run.home.path() / "data" / "sessions.json"), nullptr, false);
  std::vector<std::string> stored_ids;
  for (const Json& session : stored.value("sessions", Json::array())) stored_ids.push_back(session.value("id", ""));
  std::vector<std::string> started = agents.report["sessions"];
  std::ranges::sort(stored_ids);
  std::ranges::sort(started);
  EXPECT_EQ(stored_ids, started) << stored.dump();
  for (const std::string& id : started) {
    EXPECT_TRUE(std::filesystem::is_directory(agents.run.home.path() / "data" / "sessions" / id)) << id;
  }
}

// The program killed outright: its jobs end every agent and terminal process without its help.
TEST(Desktop, KillingTheProgramLeavesNoChildProcessBehind) {
  RunningAgents agents;
  ASSERT_TRUE(agents.wait_until_running());
  ASSERT_EQ(::kill(agents.program->pid(), SIGKILL), 0);
  EXPECT_EQ(agents.program->wait_exit(kExitTimeout), 137);
  ProcessSet left;
  EXPECT_TRUE(testing::eventually([&] { return (left = still_running(agents.processes)).empty(); }, kExitTimeout))
      << describe(left);
}

// Several starts of the real program on one data folder. The first makes the folder (keeping aside
// a malformed session list found there) and stores two sessions of the simulated Claude Code; a
// start with a near miss of the switch starts neither; one with "--autostart" starts both in name
// order, and `resources` then lists them and an open shell terminal under their ids.
TEST(Desktop, DataFolderAutostartAndResourcesAcrossStarts) {
  VirtualDisplay display;
  RunFolders run;
  auto env = run.simulated_env(display);
  env["SHELL"] = "/bin/sh";
  const std::filesystem::path data = env["VELLICOR_DATA_DIR"];
  std::filesystem::create_directories(data);
  write_file_atomic(data / "sessions.json", "{\"sessions\": [").value();

  const auto stored = run_probe({"workspace"}, env, run.home.path() / "workspace.out");
  ASSERT_TRUE(stored.has_value()) << read_file_or_empty(run.home.path() / "workspace.out");
  ASSERT_FALSE(stored->contains("error")) << stored->dump();
  const Json ids = stored->value("ids", Json::object());

  const std::string brain = (data / "brain.sqlite").string();
  EXPECT_EQ(testing::run_program({"sqlite3", brain, "PRAGMA journal_mode;"}).output, "wal\n");
  EXPECT_EQ(testing::run_program({"sqlite3", brain,
                                  "SELECT name FROM sqlite_master WHERE type='table' AND "
                                  "name NOT LIKE 'sqlite_%' ORDER BY name;"})
                .output,
            "handoffs\nnotes\nprojects\ntasks\n");
  EXPECT_EQ(std::filesystem::status(data / "profiles").permissions(), std::filesystem::perms::owner_all);
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().filename().string().starts_with("sessions.json.unreadable-")) kept = read_file_or_empty(entry);
  }
  EXPECT_EQ(kept, "{\"sessions\": [");

  // Both near misses in one start: neither is the switch. A start that was asked for begins before
  // the page loads; half a second more is a margin.
  env["VELLICOR_PROBE_WAIT_MS"] = "500";
  const auto near_misses = run_probe({"autostart", "--autostart=1", "--AUTOSTART"}, env, run.home.path() / "near.out");
  ASSERT_TRUE(near_misses.has_value()) << read_file_or_empty(run.home.path() / "near.out");
  const Json stopped = {{"pid", nullptr}, {"status", "stopped"}};
  EXPECT_EQ(near_misses->value("sessions", Json()), (Json{{"a first", stopped}, {"b second", stopped}}))
      << near_misses->dump();

  env["VELLICOR_PROBE_WAIT_MS"] = "60000";
  const auto output = run.home.path() / "autostart.out";
  const auto report = run_probe({"autostart", "--autostart"}, env, output);
  ASSERT_TRUE(report.has_value()) << read_file_or_empty(output);
  Json r = *report;
  SCOPED_TRACE(r.dump(2));
  ASSERT_FALSE(r.contains("error"));
  Json& sessions = r["sessions"];
  for (const char* name : {"a first", "b second"}) {
    EXPECT_TRUE(sessions[name]["pid"].is_number_integer()) << name;
    EXPECT_NE(sessions[name]["status"], "stopped") << name;
  }
  // One start after the other: the later start's agent has the higher process id.
  if (sessions["a first"]["pid"].is_number_integer() && sessions["b second"]["pid"].is_number_integer()) {
    EXPECT_LT(sessions["a first"]["pid"].get<int>(), sessions["b second"]["pid"].get<int>());
  }
  EXPECT_EQ(r["terminal"], "shell-resources");
  const Json& resources = r["resources"];
  EXPECT_GE(resources.value(Json::json_pointer("/app/processes"), 0), 1);
  for (const std::string& id : {std::string("shell-resources"), ids.value("a first", ""), ids.value("b second", "")}) {
    EXPECT_GE(resources.value(Json::json_pointer("/sessions/" + id + "/processes"), 0), 1) << id;
    EXPECT_GT(resources.value(Json::json_pointer("/sessions/" + id + "/memory_bytes"), std::int64_t{0}), 0) << id;
  }
  EXPECT_EQ(r["closed"], nullptr);
}

// The page's performance marks named `name` in a start timeline file.
int page_marks_named(const Json& timeline, const std::string& name) {
  const Json entries = timeline.value(Json::json_pointer("/page/entries"), Json::array());
  return static_cast<int>(std::ranges::count_if(
      entries, [&](const Json& e) { return e.value("type", "") == "mark" && e.value("name", "") == name; }));
}

// Ctrl+Shift+Enter typed on the keyboard reaches the page's shortcut and opens a shell.
TEST(Desktop, CtrlShiftEnterFromTheKeyboardOpensAShell) {
  VirtualDisplay display;
  RunFolders run;
  auto env = run.env(display);
  env["SHELL"] = "/bin/bash";
  const auto timeline = run.home.path() / "timeline.json";
  env["VELLICOR_TIMELINE"] = timeline.string();
  Child program(VELLICOR_BRENMOOR, {}, env, run.home.path() / "output.log");
  // The timeline is written once the page has sent `ui_ready`, which waits for the first frame's
  // effects: the shortcuts and a first start's welcome screen take keys from then on ("keys bound").
  ASSERT_TRUE(testing::eventually([&] { return !read_file_or_empty(timeline).empty(); }, kStartTimeout))
      << read_file_or_empty(run.home.path() / "output.log");
  const Json recorded = Json::parse(read_file_or_empty(timeline), nullptr, false);
  ASSERT_EQ(page_marks_named(recorded, "keys bound"), 1) << recorded.dump();
  XSession x(display.name());
  std::optional<WindowInfo> window;
  ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
  EXPECT_EQ(descendants_named(program.pid(), "bash"), 0);

  const std::string id = std::to_string(window->id);
  Child focus("/usr/bin/xdotool", {"windowfocus", "--sync", id}, env, run.home.path() / "xdotool.log");
  ASSERT_EQ(focus.wait_exit(kExitTimeout), 0) << read_file_or_empty(run.home.path() / "xdotool.log");
  // A first start shows the welcome screen, which takes Enter for itself: Escape skips it first.
  Child keys("/usr/bin/xdotool", {"key", "--clearmodifiers", "Escape", "ctrl+shift+Return"}, env,
             run.home.path() / "keys.log");
  ASSERT_EQ(keys.wait_exit(kExitTimeout), 0) << read_file_or_empty(run.home.path() / "keys.log");

  EXPECT_TRUE(testing::eventually([&] { return descendants_named(program.pid(), "bash") == 1; }, kStartTimeout));
  x.request_close(window->id);
  EXPECT_EQ(program.wait_exit(kExitTimeout), 0) << read_file_or_empty(run.home.path() / "output.log");
}

// The message window of a start that cannot go on, as the user meets it: the dialog titled
// "Brenmoor", its text copied as a user copies it (Tab to the text, which selects it whole, then
// Ctrl+C), then closed with Return. Returns the copied text; "" when no window came before the
// program ended.
std::string copy_and_close_start_message(XSession& x, Child& program, const std::map<std::string, std::string>& env,
                                         const std::filesystem::path& dir) {
  std::optional<WindowInfo> dialog;
  testing::eventually([&] { return (dialog = x.find_dialog("Brenmoor")) || program.wait_exit(0ms); }, kStartTimeout);
  if (!dialog) return "";
  xdotool({"windowfocus", "--sync", std::to_string(dialog->id), "key", "Tab", "ctrl+c"}, env, dir);
  std::optional<std::string> text;
  testing::eventually([&] { return (text = x.selection_text("CLIPBOARD", 10s)).has_value(); }, kExitTimeout);
  xdotool({"key", "Return"}, env, dir);
  return text.value_or("");
}

// Another program's SQLite file where the brain belongs.
void write_foreign_database(const std::filesystem::path& file) {
  auto db = brain::Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
  db.exec("CREATE TABLE inventory (item TEXT, count INTEGER); INSERT INTO inventory VALUES ('bolts', 40)").value();
}

// A start that stops in setup says why in a message window, and ends with its status once the
// window is closed; standard error has the same line as ever.
TEST(Desktop, SetupFailureEndsTheProgramWithItsMessage) {
  namespace fs = std::filesystem;
  VirtualDisplay display;
  RunFolders run;
  const fs::path not_a_folder = run.home.path() / "not-a-folder";
  write_file_atomic(not_a_folder, "x").value();
  const fs::path data = run.home.path() / "data";
  const fs::path brain = data / "brain.sqlite";
  const struct {
    std::string name;
    fs::path data_dir;
    std::string reason;  // after "Failed to setup app: error encountered during setup hook: "
    std::string shown;   // the message window's text
  } cases[] = {
      {"a file where the data folder belongs", not_a_folder,
       "the data folder \"" + not_a_folder.string() + "\" that VELLICOR_DATA_DIR names is not a folder",
       "The data folder \"" + not_a_folder.string() + "\" that VELLICOR_DATA_DIR names is not a folder"},
      {"another program's database where the brain belongs", data,
       "database error: " + brain.string() + " belongs to another program; it was left as it is",
       "Database error: " + brain.string() +
           " belongs to another program; it was left as it is\n\n"
           "To start with a new brain, move these files out of the data folder, then start Brenmoor again:\n\"" +
           brain.string() + "\"\nThey stay as they are; Brenmoor makes a new brain in their place."},
  };
  fs::create_directories(data);
  write_foreign_database(brain);
  const std::string foreign = read_file_or_empty(brain);
  XSession x(display.name());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = run.env(display);
    env["VELLICOR_DATA_DIR"] = c.data_dir.string();
    const auto output = run.home.path() / "output.log";
    Child program(VELLICOR_BRENMOOR, {}, env, output);
    EXPECT_EQ(copy_and_close_start_message(x, program, env, run.home.path()), c.shown) << read_file_or_empty(output);
    EXPECT_EQ(program.wait_exit(kExitTimeout), 1) << read_file_or_empty(output);
    EXPECT_NE(
        read_file_or_empty(output).find("Failed to setup app: error encountered during setup hook: " + c.reason + "\n"),
        std::string::npos)
        << read_file_or_empty(output);
  }
  EXPECT_EQ(read_file_or_empty(brain), foreign);
}

// Without a display there is no message window to show: standard error alone says why, and the
// program ends at once, whatever setup would have refused.
TEST(Desktop, WithNoDisplayNamedTheStartStopsOnStandardErrorAlone) {
  namespace fs = std::filesystem;
  RunFolders run;
  auto env = run.env(VirtualDisplay());
  env.erase("DISPLAY");
  const fs::path brain = fs::path(env["VELLICOR_DATA_DIR"]) / "brain.sqlite";
  fs::create_directories(brain.parent_path());
  write_foreign_database(brain);
  const std::string foreign = read_file_or_empty(brain);
  const auto output = run.home.path() / "output.log";
  Child program("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", VELLICOR_BRENMOOR}, env, output);
  EXPECT_EQ(program.wait_exit(kExitTimeout), 1) << read_file_or_empty(output);
  EXPECT_EQ(read_file_or_empty(output), "error while running Vellicor: the display could not be opened\n");
  EXPECT_EQ(read_file_or_empty(brain), foreign);
}

TEST(Desktop, WithoutADisplayTheProgramStopsWithAnError) {
  RunFolders run;
  auto env = run.env(VirtualDisplay());
  env["DISPLAY"] = ":99999";
  Child program(VELLICOR_BRENMOOR, {}, env, run.home.path() / "output.log");
  EXPECT_EQ(program.wait_exit(kExitTimeout), 1);
  EXPECT_NE(read_file_or_empty(run.home.path() / "output.log").find("error while running Vellicor"), std::string::npos);
}

// A program this test did not start itself (the updater starts the new version detached): what is
// left of its process group when the test ends is killed.
class DetachedProgram {
 public:
  explicit DetachedProgram(pid_t pid) : pid_(pid) {
    if (const auto state = testing::proc_state(pid)) group_ = state->pgrp;
  }
  ~DetachedProgram() {
    if (group_ > 1 && group_ != ::getpgrp() && !testing::live_group_members(group_).empty()) ::kill(-group_, SIGKILL);
  }
  DetachedProgram(const DetachedProgram&) = delete;
  DetachedProgram& operator=(const DetachedProgram&) = delete;

  bool ended() const { return testing::process_ended(pid_); }

 private:
  pid_t pid_;
  pid_t group_ = 0;
};

// The "<pid> <program path>" lines the probe appends to its start log.
std::vector<std::pair<pid_t, std::string>> starts_in(const std::filesystem::path& log) {
  std::vector<std::pair<pid_t, std::string>> starts;
  std::istringstream lines(read_file_or_empty(log));
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos) starts.emplace_back(std::atoi(line.c_str()), line.substr(space + 1));
  }
  return starts;
}

testing::ProgramRun run_script(const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(VELLICOR_SOURCE_DIR) + "/scripts/" + name);
  return testing::run_program(args);
}

// The release path as a user and a maintainer take it: an installation of this build (with the probe
// as its program) put into a per-user prefix by scripts/install-local as 0.2.0; a 0.2.1 package signed
// by scripts/make-package with a key made for this run, served with its manifest over HTTPS (an
// authority made for this run is the probe's only trust anchor). The installed copy finds the update,
// installs it and ends; `current` then points to 0.2.1 and the program in that folder starts.
TEST(Desktop, AnInstalledCopyUpdatesItselfToASignedRelease) {
  namespace fs = std::filesystem;
  VirtualDisplay display;
  RunFolders run;
  const fs::path dir = run.home.path() / "release";
  const fs::path stage = dir / "stage", site = dir / "site", prefix = dir / "prefix";
  fs::create_directories(site);

  // Both versions are this build; the probe stands in for the program, stripped as installed programs are.
  auto staged = run_script("stage-installation", {VELLICOR_BUILD_DIR, stage.string()});
  ASSERT_EQ(staged.exit_code, 0) << staged.output;
  auto stripped = testing::run_program({"strip", "-o", (stage / "bin/brenmoor").string(), VELLICOR_IPC_PROBE});
  ASSERT_EQ(stripped.exit_code, 0) << stripped.output;

  auto installed = run_script("install-local", {"--prefix", prefix.string(), "--version", "0.2.0", stage.string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  EXPECT_EQ(installed.output, (prefix / "bin/brenmoor").string() + "\n");
  const fs::path root = prefix / "lib/brenmoor";
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");

  auto keys =
      testing::run_program({"minisign", "-G", "-W", "-p", (dir / "k.pub").string(), "-s", (dir / "k.key").string()});
  ASSERT_EQ(keys.exit_code, 0) << keys.output;
  testing::TestHttpsServer server(dir / "tls");
  server.routes().set_mount_point("/updates", site.string());
  server.start();
  auto packaged = run_script("make-package", {"--version", "0.2.1", "--key", (dir / "k.key").string(), "--base-url",
                                              server.url("/updates"), "--out", site.string(), stage.string()});
  ASSERT_EQ(packaged.exit_code, 0) << packaged.output;

  auto env = run.env(display);
  env["VELLICOR_PROBE_UPDATE_ENDPOINT"] = server.url("/updates/latest.json");
  env["VELLICOR_PROBE_UPDATE_PUBKEY"] = base64_encode(read_file_or_empty(dir / "k.pub"));
  env["VELLICOR_PROBE_UPDATE_CA_FILE"] = server.ca_file().string();
  env["VELLICOR_PROBE_START_LOG"] = (dir / "starts.log").string();
  // The new version is started without arguments: it takes a snapshot and closes its window.
  env["VELLICOR_PROBE_MODE"] = "snapshot";
  const fs::path output = run.home.path() / "probe.out";
  Child old_version((prefix / "bin/brenmoor").string(), {"update"}, env, output);
  // A successful install ends the program with status 0 and nothing reported.
  ASSERT_EQ(old_version.wait_exit(kStartTimeout + kExitTimeout), 0) << read_file_or_empty(output);
  ASSERT_FALSE(printed_report(output).has_value()) << read_file_or_empty(output);

  ASSERT_EQ(fs::read_symlink(root / "current"), "versions/0.2.1");
  EXPECT_TRUE(fs::exists(root / "versions/0.2.0/bin/brenmoor"));
  std::vector<std::pair<pid_t, std::string>> starts;
  ASSERT_TRUE(testing::eventually([&] { return (starts = starts_in(dir / "starts.log")).size() >= 2; }, kStartTimeout))
      << read_file_or_empty(dir / "starts.log");
  DetachedProgram new_version(starts[1].first);
  EXPECT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].first, old_version.pid());
  EXPECT_EQ(starts[0].second, (root / "versions/0.2.0/bin/brenmoor").string());
  EXPECT_EQ(starts[1].second, (root / "versions/0.2.1/bin/brenmoor").string());
  EXPECT_TRUE(testing::eventually([&] { return new_version.ended(); }, kStartTimeout + kExitTimeout));
}

// The program that `pid` runs and its arguments, as /proc shows them.
std::vector<std::string> command_line_of(std::uint32_t pid) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  std::vector<std::string> out{ec ? std::string() : exe.string()};
  const std::string raw = read_file_or_empty("/proc/" + std::to_string(pid) + "/cmdline");
  std::istringstream parts(raw);
  std::string part;
  std::getline(parts, part, '\0');  // the name it was started by
  while (std::getline(parts, part, '\0')) out.push_back(part);
  return out;
}

// A per-user installation made by scripts/install-local offers the simulated providers and runs
// them: sessions of the simulated Claude Code, stored by the build's probe, are started headless by
// the installed program (--autostart) from the simulator installed beside it.
TEST(Desktop, AnInstalledCopyRunsItsSimulatedProviders) {
  namespace fs = std::filesystem;
  VirtualDisplay display;
  RunFolders run;
  const fs::path prefix = run.home.path() / "prefix";
  auto installed = run_script("install-local", {"--prefix", prefix.string(), VELLICOR_BUILD_DIR});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  const fs::path bin = fs::canonical(prefix / "lib/brenmoor/current/bin");
  for (const char* name : {"fake-claude", "fake-codex"}) {
    EXPECT_EQ(::access((bin / name).c_str(), X_OK), 0) << name;
  }

  auto env = run.simulated_env(display);
  const auto stored = run_probe({"workspace"}, env, run.home.path() / "workspace.out");
  ASSERT_TRUE(stored.has_value()) << read_file_or_empty(run.home.path() / "workspace.out");
  ASSERT_FALSE(stored->contains("error")) << stored->dump();

  const fs::path output = run.home.path() / "installed.out";
  Child program((prefix / "bin/brenmoor").string(), {"--autostart"}, env, output);
  // Headless: the print mode with stream-JSON, not the terminal's --tui (its sign-in check, `auth
  // status`, runs the same program first).
  std::vector<std::string> agent;
  const bool started = testing::eventually(
      [&] {
        for (const std::uint32_t pid : os::descendants(static_cast<std::uint32_t>(program.pid()))) {
          auto command = command_line_of(pid);
          if (command[0] == (bin / "fake-claude").string() && std::ranges::find(command, "-p") != command.end()) {
            agent = std::move(command);
          }
        }
        return !agent.empty();
      },
      kStartTimeout);
  ASSERT_TRUE(started) << read_file_or_empty(output);
  EXPECT_EQ(std::ranges::find(agent, "--tui"), agent.end());

  XSession x(display.name());
  std::optional<WindowInfo> window;
  ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
  x.request_close(window->id);
  EXPECT_EQ(program.wait_exit(kExitTimeout), 0) << read_file_or_empty(output);
}

// Where each thread of `pid` waits, for a report on a program that did not end.
std::string threads_of(pid_t pid) {
  std::string out;
  std::error_code ec;
  const auto tasks = "/proc/" + std::to_string(pid) + "/task";
  for (auto it = std::filesystem::directory_iterator(tasks, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    out += "\n" + read_file_or_empty(it->path() / "comm") + " " + read_file_or_empty(it->path() / "wchan") + "\n" +
           read_file_or_empty(it->path() / "stack");
  }
  return out;
}

// Two programs on one data folder: the second stops in setup with a text that names the folder,
// and the first's stores are as they were.
TEST(Desktop, ASecondProgramOnTheSameDataFolderStopsInSetup) {
  namespace fs = std::filesystem;
  VirtualDisplay display;
  RunFolders run;
  auto env = run.simulated_env(display);
  const fs::path data = env["VELLICOR_DATA_DIR"];
  const auto stored = run_probe({"workspace"}, env, run.home.path() / "workspace.out");
  ASSERT_TRUE(stored.has_value()) << read_file_or_empty(run.home.path() / "workspace.out");
  ASSERT_FALSE(stored->contains("error")) << stored->dump();

  // A measure file of its own: the probe's run above wrote one too.
  const auto measure = run.home.path() / "first-measure.json";
  env["VELLICOR_MEASURE_FILE"] = measure.string();
  Child first(VELLICOR_BRENMOOR, {}, env, run.home.path() / "first.out");
  ASSERT_TRUE(testing::eventually([&] { return !read_file_or_empty(measure).empty(); }, kStartTimeout))
      << read_file_or_empty(run.home.path() / "first.out");
  const std::string sessions = read_file_or_empty(data / "sessions.json");
  const std::string profiles = read_file_or_empty(data / "profiles.json");
  ASSERT_NE(sessions.find("a first"), std::string::npos) << sessions;
  ASSERT_NE(profiles.find("Probe"), std::string::npos) << profiles;

  auto second_env = env;
  second_env["VELLICOR_MEASURE_FILE"] = (run.home.path() / "second-measure.json").string();
  Child second(VELLICOR_BRENMOOR, {}, second_env, run.home.path() / "second.out");
  XSession x(display.name());
  EXPECT_EQ(copy_and_close_start_message(x, second, second_env, run.home.path()),
            "The data folder \"" + data.string() +
                "\" that VELLICOR_DATA_DIR names is in use by another running Brenmoor; close that one first\n\n"
                "Brenmoor is already running on the data folder \"" +
                data.string() + "\". Use its window, or close it and start Brenmoor again.")
      << read_file_or_empty(run.home.path() / "second.out");
  const auto status = second.wait_exit(kExitTimeout);
  ASSERT_TRUE(status.has_value()) << read_file_or_empty(run.home.path() / "second.out") << threads_of(second.pid());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(read_file_or_empty(run.home.path() / "second.out")
                .find("Failed to setup app: error encountered during setup hook: the data folder \"" + data.string() +
                      "\" that VELLICOR_DATA_DIR names is in use by another running Brenmoor; close that one first"),
            std::string::npos)
      << read_file_or_empty(run.home.path() / "second.out");
  EXPECT_EQ(read_file_or_empty(data / "sessions.json"), sessions);
  EXPECT_EQ(read_file_or_empty(data / "profiles.json"), profiles);
  EXPECT_FALSE(first.wait_exit(0ms).has_value()) << "the first program runs on";

  std::optional<WindowInfo> window;
  ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
  x.request_close(window->id);
  EXPECT_EQ(first.wait_exit(kExitTimeout), 0) << read_file_or_empty(run.home.path() / "first.out");
}

}  // namespace
}  // namespace vellicor::e2e
