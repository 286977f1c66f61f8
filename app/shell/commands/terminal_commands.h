#pragma once
// The terminal commands: `term_open_shell`, `term_open_sign_in`, `term_open_agent`, `term_attach`,
// `term_write`, `term_resize`, `term_close`, `term_list`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/commands/command_dispatcher.h"
#include "core/terminal/types.h"

namespace vellicor::shell {

// A shell terminal's id: 6 to 64 bytes, the first six "shell-".
bool is_shell_terminal_id(std::string_view id);

// The output channel of a terminal being opened, registered under its id before the terminal
// starts, and the callback for the registry. A failed opening hands it back with `fail`, which puts
// back what the map held before or removes the entry. While a terminal runs under the id the map is
// not touched at all, so its output keeps reaching its own view.
class TerminalOpening {
 public:
  TerminalOpening(const CommandContext& context, std::string id, OutputChannel channel);
  const terminal::TerminalCallback& callback() const { return callback_; }
  void fail();

 private:
  std::shared_ptr<TerminalChannels> channels_;
  std::string id_;
  bool registered_ = false;
  std::uint64_t number_ = 0;
  std::optional<TerminalChannels::Entry> previous_;
  terminal::TerminalCallback callback_;
};

void add_terminal_commands(CommandTable& table);

}  // namespace vellicor::shell
