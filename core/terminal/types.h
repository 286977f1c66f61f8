#pragma once
// What callers give to and get from the terminal registry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/json.h"

namespace vellicor::terminal {

struct TerminalSpec {
  std::string id;       // the registry key
  std::string program;  // a path, or a name looked up on the child's PATH
  std::vector<std::string> args;
  std::filesystem::path cwd;               // falls back to $HOME, then to our own folder
  std::vector<std::string> env_remove;     // names removed from the inherited environment
  std::map<std::string, std::string> env;  // then set, in key order
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  // A number of the opener's choosing, handed back with the exit (the supervisor's start
  // generation for an agent terminal; 0 for none).
  std::uint64_t owner = 0;
};

struct TerminalInfo {
  std::string id;
  std::optional<std::uint32_t> pid;
  std::string program;
  // Which opening of `id` this is; events carry it, so a late event of a closed terminal can be told
  // from one of a terminal re-opened under the same id. Not part of the JSON form.
  std::uint64_t instance = 0;
};

// {"id":…,"pid":… or null,"program":…}, in that order.
OrderedJson terminal_info_json(const TerminalInfo& info);

struct TerminalOutput {
  std::string id;
  std::uint64_t instance = 0;
  std::string data;  // exactly the bytes of one read
};

struct TerminalExit {
  std::string id;
  std::uint64_t instance = 0;
  std::optional<int> code;    // exit status or 128 + signal; absent when waiting failed
  std::uint64_t open_ms = 0;  // from the start of the terminal's threads to this report
  std::uint64_t owner = 0;    // the opening's `TerminalSpec::owner`
};

using TerminalEvent = std::variant<TerminalOutput, TerminalExit>;

// Called from the terminal's own threads: zero or more outputs, one exit, and possibly further
// outputs after it. An output is handed on while the terminal's scrollback lock is held (so a
// re-attach sees each chunk exactly once) and no other lock; the exit with no lock held. Must be
// thread-safe, must not block for long, and must not call back into the registry for an output.
using TerminalCallback = std::function<void(TerminalEvent)>;

}  // namespace vellicor::terminal
