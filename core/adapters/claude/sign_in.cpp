#include "core/adapters/claude/sign_in.h"

#include <system_error>
#include <thread>

#include "core/adapters/claude/auth_status.h"
#include "core/adapters/proc/apply_env.h"
#include "core/async/runtime.h"
#include "core/os/spawner.h"
#include "core/profiles/profile_dirs.h"
#include "core/profiles/profile_env.h"
#include "core/programs/search.h"

namespace vellicor::claude {

using adapters::AdapterError;
using adapters::SignInStart;
using proc::apply_env;
using profiles::prepare_profile_dir;
using profiles::profile_env;
using programs::find_in_path_list;
using records::EventSender;
using records::LoginProfile;
using records::ProfileStatus;
using records::SupervisorEvent;

namespace {

struct EmulatorKind {
  std::string_view name;
  std::vector<std::string> command_prefix;
};

constexpr std::string_view kSystemChoice = "x-terminal-emulator";
constexpr std::string_view kWrapperSuffix = ".wrapper";

// In the order tried. gnome-terminal, konsole and xfce4-terminal would otherwise hand the window to
// a server process (konsole: when set to run all its windows in one process) and return at once.
const std::vector<EmulatorKind>& emulator_kinds() {
  static const std::vector<EmulatorKind> kinds = {
      {kSystemChoice, {"-e"}},
      {"gnome-terminal", {"--wait", "--"}},
      {"konsole", {"--separate", "-e"}},
      {"xfce4-terminal", {"--disable-server", "-x"}},
      {"xterm", {"-e"}},
  };
  return kinds;
}

// Further emulators the system's choice may stand for, each in the form that opens a window of its
// own process and ends with it: started otherwise, each hands the window to an instance already
// running (mate-terminal's factory, tilix's and lxterminal's running process, terminator's D-Bus
// service) and returns at once.
const std::vector<EmulatorKind>& system_choice_kinds() {
  static const std::vector<EmulatorKind> kinds = {
      {"mate-terminal", {"--disable-factory", "-x"}},
      {"tilix", {"--new-process", "-e"}},
      {"lxterminal", {"--no-remote", "-e"}},
      {"terminator", {"-u", "-x"}},
  };
  return kinds;
}

// The emulator that the system's choice `link` (x-terminal-emulator, an alternatives link) stands
// for, started directly in its waiting form: Debian's xfce4-terminal wrapper, for one, passes no
// --disable-server, so with an Xfce terminal already open the window would go to that terminal's
// server and the command return at once. None when the choice is no emulator we know.
std::optional<TerminalEmulator> resolve_system_choice(const std::filesystem::path& link, std::string_view path_list) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(link, ec);
  if (ec) return std::nullopt;
  std::string name = target.filename().string();
  if (name.ends_with(kWrapperSuffix)) name.resize(name.size() - kWrapperSuffix.size());
  const EmulatorKind* known = nullptr;
  for (const auto* kinds : {&emulator_kinds(), &system_choice_kinds()}) {
    for (const auto& kind : *kinds) {
      if (kind.name == name && kind.name != kSystemChoice) known = &kind;
    }
  }
  if (known == nullptr) return std::nullopt;
  // A wrapper's emulator sits beside it, else on PATH.
  std::filesystem::path program = target.parent_path() / name;
  if (!programs::is_executable_file(program)) {
    auto found = find_in_path_list(name, path_list);
    if (!found) return std::nullopt;
    program = *found;
  }
  return TerminalEmulator{program, known->command_prefix};
}

}  // namespace

std::optional<TerminalEmulator> find_terminal_emulator(std::string_view path_list) {
  for (const auto& kind : emulator_kinds()) {
    auto found = find_in_path_list(kind.name, path_list);
    if (!found) continue;
    if (kind.name == kSystemChoice) {
      if (auto direct = resolve_system_choice(*found, path_list)) return direct;
    }
    return TerminalEmulator{*found, kind.command_prefix};
  }
  return std::nullopt;
}

asio::awaitable<std::expected<SignInStart, AdapterError>> claude_sign_in(std::filesystem::path program,
                                                                         LoginProfile profile,
                                                                         std::optional<EventSender> events,
                                                                         os::Environment inherited) {
  if (auto prepared = prepare_profile_dir(profile); !prepared) {
    co_return std::unexpected(AdapterError{prepared.error().message()});
  }
  const auto emulator = find_terminal_emulator(inherited.get("PATH").value_or(""));
  if (!emulator) {
    co_return std::unexpected(
        AdapterError{"No terminal emulator was found to open Claude Code's sign-in in (looked for x-terminal-emulator, "
                     "gnome-terminal, konsole, xfce4-terminal and xterm on PATH)."});
  }
  os::SpawnRequest request;
  request.program = emulator->program.native();
  request.args = emulator->command_prefix;
  request.args.insert(request.args.end(), {program.native(), "auth", "login"});
  request.env = inherited;
  apply_env(profile_env(profile, program, inherited), request.env);
  request.die_with_parent = false;
  auto window = os::spawn(request);
  if (!window) co_return std::unexpected(AdapterError{window.error().message()});
  try {
    std::thread(claude_sign_in_watcher, std::move(*window), std::move(program), std::move(profile), std::move(events))
        .detach();
  } catch (const std::system_error& e) {
    co_return std::unexpected(AdapterError{e.what()});
  }
  co_return SignInStart{std::string(kClaudeSignInMessage), std::nullopt};
}

void claude_sign_in_watcher(os::ChildProcess window, std::filesystem::path program, LoginProfile profile,
                            std::optional<EventSender> events) {
  window.reap();
  std::optional<ProfileStatus> status;
  try {
    async::Runtime runtime(1);
    status = async::spawn(runtime, check_claude_status(std::move(program), profile)).join_blocking();
    runtime.stop();
  } catch (const std::system_error&) {
    return;  // no runtime, no report
  }
  if (status) send_event(events, SupervisorEvent::Profile{profile.id, std::move(*status)});
}

}  // namespace vellicor::claude
