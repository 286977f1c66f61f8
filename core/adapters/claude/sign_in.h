#pragma once
// Claude Code's sign-in: `claude auth login` in a terminal window of its own, and the watcher
// thread that re-checks the profile once that window has closed.

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/adapter.h"
#include "core/os/child.h"
#include "core/os/environment.h"
#include "core/records/event.h"

namespace vellicor::claude {

inline constexpr std::string_view kClaudeSignInMessage =
    "Claude Code's sign-in opened in its own window. Finish it there.";

// A terminal emulator and the arguments that come before the command it is to run.
struct TerminalEmulator {
  std::filesystem::path program;
  std::vector<std::string> command_prefix;
};

// The first of x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal and xterm found in
// `path_list` (a PATH value). Each is asked to run the command in the foreground, so the emulator
// ends when the command's window closes. x-terminal-emulator is followed to the emulator it stands
// for; when that is one of the others, mate-terminal, tilix, lxterminal or terminator (or the
// Debian wrapper of one), that emulator is started directly in its own waiting form, since a
// wrapper may leave it out.
std::optional<TerminalEmulator> find_terminal_emulator(std::string_view path_list);

// Prepares the profile's folders and starts `<program> auth login` in a terminal emulator found on
// the PATH of `inherited`, with `inherited` changed by the profile's environment. The window is
// not tied to this program's life. A detached thread waits for it, checks the profile again on a
// runtime of its own and sends one Profile event on `events`. Returns as soon as the window started.
asio::awaitable<std::expected<adapters::SignInStart, adapters::AdapterError>> claude_sign_in(
    std::filesystem::path program, records::LoginProfile profile, std::optional<records::EventSender> events,
    os::Environment inherited = os::Environment::current());

// The watcher thread's body: waits for the sign-in window, re-checks, reports once.
void claude_sign_in_watcher(os::ChildProcess window, std::filesystem::path program, records::LoginProfile profile,
                            std::optional<records::EventSender> events);

}  // namespace vellicor::claude
