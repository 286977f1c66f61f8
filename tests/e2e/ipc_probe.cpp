// The desktop program with a few extra commands and a script run in the real web view, after
// probe_kit.js (the helpers the scripts share): by default one that exercises the page's side of the
// bridge (ipc_probe.js); with the argument "snapshot" one that takes a snapshot, with "update" one
// that checks for an update and installs it (both commands_probe.js); with "terminal" one that
// drives a shell pane through the page's terminal views (terminal_probe.js); with "terminal-bench"
// the terminal throughput measure that bench/terminal_cat.sh runs (terminal_bench.js); with
// "terminal-flood" the flood measure that bench/terminal_flood.sh runs (terminal_flood.js); with
// "first-shell" the start-up's first command that bench/first_shell.sh times (first_shell.js); with
// "session" one that drives a simulated agent headless and in its terminal (session_probe.js); with
// "workspace" one that stores a profile, a project and two sessions (workspace_probe.js); with
// "autostart" one that reports the stored sessions' starts and the resource figures with a shell
// terminal open (autostart_probe.js). It prints the script's findings as one JSON line on standard
// output and closes its window; with "shutdown" one that starts two simulated agents and a shell,
// prints its findings and leaves the window open (shutdown_probe.js); with "project" one that makes a
// project through the page's palette and form and looks at the form again after a reload
// (project_probe.js); with "notify" one that raises an approval's desktop notification and waits
// for its click (notify_probe.js); with "update-menu" one that chooses "Check for updates" in the
// page's menu and reports the toast (update_menu_probe.js); with "right-click" one that hands the test
// right clicks and left clicks on menu buttons to do and reports what they did (right_click_probe.js);
// with "failed-start" one that starts a worktree agent whose branch git refuses and one that starts,
// and reports the refused pane's lines and both agents' Delete dialogs (failed_start_probe.js); with
// "page-look" one that keeps the test told of the page's viewport and colours (page_look_probe.js); with
// "terminal-clicks" one that hands the test clicks into a shell pane and selections to hold or read,
// and reports what the shell got (terminal_clicks_probe.js); with
// "web-process" one that opens a shell, and finds it again once the page is drawn anew after its web
// process ended, reporting on each load and leaving the window open (web_process_probe.js); with
// "launch-sound" one that follows a first start's welcome sound to its end (launch_sound_probe.js); with
// "label-clicks" one that hands the test right, middle and left clicks on the page's checkboxes and
// radio buttons and reports their states (label_clicks_probe.js); with "tooltip-clicks" one that
// hands the test a rest on a sidebar row until its tooltip shows and clicks on the row's "More"
// button and menu, and reports what opened (tooltip_clicks_probe.js); with "pane-size" one that
// opens new panes into an empty workspace and reports the size each program started at, the size its
// pane shows and the sizes its emulator took (pane_size_probe.js).
// Arguments after the mode reach the program as its own (such as "--autostart").
//
// Started without an argument (as the updater starts a new version), the mode comes from
// VELLICOR_PROBE_MODE. With VELLICOR_PROBE_START_LOG set it appends "<pid> <program path>" to that
// file when it starts. VELLICOR_PROBE_UPDATE_ENDPOINT, VELLICOR_PROBE_UPDATE_PUBKEY and
// VELLICOR_PROBE_UPDATE_CA_FILE (the only authority it trusts for updates) replace the compiled update
// settings. VELLICOR_PROBE_PAGE_RESTARTS replaces the number of times the page is loaded again after
// its web process ended.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "app/embedded_assets.h"
#include "app/gtk/desktop_app.h"
#include "core/async/runtime.h"
#include "core/base/files.h"
#include "core/base/unique_fd.h"
#include "tests/e2e/ipc_probe_script.h"

namespace async = vellicor::async;
namespace gtk = vellicor::gtk;
namespace shell = vellicor::shell;
using shell::Answer;
using shell::Args;
using shell::CommandContext;
using vellicor::Json;
using vellicor::UniqueFd;

namespace {

// The script's findings as one JSON line on standard output.
Answer print_findings(const Args& args) {
  auto results = VELLICOR_ARG(args.any("results"));
  std::cout << vellicor::dump_compact(results) << std::endl;
  return Answer::null();
}

void add_probe_commands(shell::CommandTable& table) {
  table.add_sync("probe_fail",
                 [](const CommandContext&, const Args&) { return Answer::failure("the probe failed on purpose"); });
  table.add_sync("probe_bytes", [](const CommandContext&, const Args&) {
    return Answer::raw(std::string("\x00\x01\x7f\x80\xfe\xff", 6));
  });
  table.add_sync("probe_output", [](const CommandContext&, const Args& args) {
    VELLICOR_ARG(args.u64("from"));
    VELLICOR_ARG(args.usize("count"));
    return Answer::null();
  });
  // Emits `count` events "probe" from a worker thread, in order, then answers.
  table.add_async("probe_events", [](const CommandContext& context, const Args& args) -> asio::awaitable<Answer> {
    auto count = VELLICOR_CO_ARG(args.u64("count"));
    for (std::uint64_t i = 0; i < count; ++i) context.app.events->emit("probe", "{\"n\":" + std::to_string(i) + "}");
    co_return Answer::null();
  });
  // Sends `count` numbered messages on the channel from a worker thread after `delayMs`.
  table.add_async("probe_channel", [](const CommandContext&, const Args& args) -> asio::awaitable<Answer> {
    auto channel = VELLICOR_CO_ARG(args.channel("onData"));
    auto count = VELLICOR_CO_ARG(args.u64("count"));
    auto delay = VELLICOR_CO_ARG(args.u64("delayMs"));
    co_await async::sleep_for(std::chrono::milliseconds(delay));
    for (std::uint64_t i = 0; i < count; ++i) channel.send("message " + std::to_string(i));
    co_return Answer::null();
  });
  // A variable of the probe's environment (text or null).
  table.add_sync("probe_env", [](const CommandContext&, const Args& args) {
    auto name = VELLICOR_ARG(args.string("name"));
    const char* value = std::getenv(name.c_str());
    return Answer::value(value ? Json(value) : Json(nullptr));
  });
  // Writes a file, creating its folder (the probe signs a simulated profile in this way).
  table.add_sync("probe_write_file", [](const CommandContext&, const Args& args) {
    auto path = VELLICOR_ARG(args.string("path"));
    auto text = VELLICOR_ARG(args.string("text"));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    auto written = vellicor::write_file_atomic(path, text);
    return written ? Answer::null() : Answer::failure(written.error().message());
  });
  // A file's text, or null while it does not exist (the probe waits for the test this way).
  table.add_sync("probe_read_file", [](const CommandContext&, const Args& args) {
    auto path = VELLICOR_ARG(args.string("path"));
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Answer::value(Json(nullptr));
    return Answer::value(Json(vellicor::read_file_or_empty(path)));
  });
  // Prints the findings and leaves the window open.
  table.add_sync("probe_ready", [](const CommandContext&, const Args& args) { return print_findings(args); });
  // Prints the findings and closes the window.
  table.add_sync("probe_report", [](const CommandContext&, const Args& args) {
    Answer printed = print_findings(args);
    for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(w->data))) gtk_window_close(GTK_WINDOW(w->data));
    }
    return printed;
  });
}

void log_start(const char* log) {
  std::error_code ec;
  const std::string line =
      std::to_string(getpid()) + " " + std::filesystem::read_symlink("/proc/self/exe", ec).string() + "\n";
  UniqueFd file(open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (file) (void)vellicor::write_all(file.get(), line);
}

std::optional<shell::UpdateSettings> probe_update_settings() {
  const char* endpoint = std::getenv("VELLICOR_PROBE_UPDATE_ENDPOINT");
  if (endpoint == nullptr) return std::nullopt;
  shell::UpdateSettings settings = shell::compiled_update_settings();
  settings.config.endpoint = endpoint;
  const char* key = std::getenv("VELLICOR_PROBE_UPDATE_PUBKEY");
  settings.config.public_key = key ? key : "";
  if (const char* ca = std::getenv("VELLICOR_PROBE_UPDATE_CA_FILE")) {
    settings.config.manifest_fetch.ca_file = ca;
    settings.config.package_fetch.ca_file = ca;
  }
  return settings;
}

std::string probe_script(std::string_view mode) {
  const auto commands = [](std::string_view list) {
    return "const probeCommands = [" + std::string(list) + "];\n" + std::string(kCommandsProbeScript);
  };
  if (mode == "snapshot") return commands("'snapshot'");
  if (mode == "update") return commands("'update_check', 'update_install'");
  if (mode == "terminal") return std::string(kTerminalProbeScript);
  if (mode == "terminal-bench") return std::string(kTerminalBenchScript);
  if (mode == "terminal-flood") return std::string(kTerminalFloodScript);
  if (mode == "first-shell") return std::string(kFirstShellScript);
  if (mode == "session") return std::string(kSessionProbeScript);
  if (mode == "shutdown") return std::string(kShutdownProbeScript);
  if (mode == "project") return std::string(kProjectProbeScript);
  if (mode == "workspace") return std::string(kWorkspaceProbeScript);
  if (mode == "autostart") return std::string(kAutostartProbeScript);
  if (mode == "notify") return std::string(kNotifyProbeScript);
  if (mode == "update-menu") return std::string(kUpdateMenuProbeScript);
  if (mode == "right-click") return std::string(kRightClickProbeScript);
  if (mode == "failed-start") return std::string(kFailedStartProbeScript);
  if (mode == "page-look") return std::string(kPageLookProbeScript);
  if (mode == "terminal-clicks") return std::string(kTerminalClicksProbeScript);
  if (mode == "web-process") return std::string(kWebProcessProbeScript);
  if (mode == "launch-sound") return std::string(kLaunchSoundProbeScript);
  if (mode == "label-clicks") return std::string(kLabelClicksProbeScript);
  if (mode == "tooltip-clicks") return std::string(kTooltipClicksProbeScript);
  if (mode == "pane-size") return std::string(kPaneSizeProbeScript);
  return std::string(kIpcProbeScript);
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  gtk::HostOptions options;
  options.add_commands = add_probe_commands;
  if (const char* log = std::getenv("VELLICOR_PROBE_START_LOG")) log_start(log);
  const char* mode_setting = std::getenv("VELLICOR_PROBE_MODE");
  const std::string_view mode = argc > 1       ? std::string_view(argv[1])
                                : mode_setting ? std::string_view(mode_setting)
                                               : std::string_view();
  options.extra_scripts = {std::string(kProbeKitScript), probe_script(mode)};
  options.update_settings = probe_update_settings();
  if (const char* restarts = std::getenv("VELLICOR_PROBE_PAGE_RESTARTS")) {
    options.page_restarts.restarts = std::atoi(restarts);
  }
  return gtk::app_main(started, argc, argv, vellicor::app::embedded_assets(), options);
}
