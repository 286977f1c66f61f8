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

// In the order tried. gnome-terminal and xfce4-terminal would otherwise hand the window to a
// server process and return at once.
const std::vector<EmulatorKind>& emulator_kinds() {
  static const std::vector<EmulatorKind> kinds = {
      {"x-terminal-emulator", {"-e"}},
      {"gnome-terminal", {"--wait", "--"}},
      {"konsole", {"-e"}},
      {"xfce4-terminal", {"--disable-server", "-x"}},
      {"xterm", {"-e"}},
  };
  return kinds;
}

}  // namespace

std::optional<TerminalEmulator> find_terminal_emulator(std::string_view path_list) {
  for (const auto& kind : emulator_kinds()) {
    if (auto found = find_in_path_list(kind.name, path_list)) return TerminalEmulator{*found, kind.command_prefix};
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
