#pragma once
// The pieces of setup: which agent programs exist and which providers that gives, where companion
// programs live, the supervisor, and the automatic start of stored sessions.

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/setup/data_folder.h"
#include "core/adapters/adapter.h"
#include "core/async/runtime.h"
#include "core/records/event.h"

namespace vellicor::supervisor {
class Supervisor;
}

namespace vellicor::shell {

using ProgramFinder = std::function<std::optional<std::filesystem::path>(std::string_view name)>;
using SiblingPath = std::function<std::filesystem::path(std::string_view name)>;

struct Providers {
  // Claude Code, Codex, the simulated Claude, the simulated Codex; each only when made.
  std::vector<adapters::AdapterPtr> adapters;
  // "Claude Code (claude) was not found", "Codex (codex) was not found", in that order.
  std::vector<std::string> warnings;
};

// True only when VELLICOR_ENABLE_FAKES is exactly "1".
bool fakes_enabled(const EnvLookup& env);

// One adapter per agent program found, a warning per program missing, then the simulated pair.
Providers make_providers(const ProgramFinder& find, bool fakes, const SiblingPath& sibling);

// The folder of `executable` joined with `name`; the bare name when there is no executable path or
// it has no folder. Whether the file exists is not looked at.
std::filesystem::path sibling_of(const std::optional<std::filesystem::path>& executable, std::string_view name);

// `sibling_of` the running program (/proc/self/exe).
std::filesystem::path sibling_executable(std::string_view name);

// The data folder made absolute once, so that later changes of the current folder cannot move it.
std::expected<std::filesystem::path, std::string> resolve_data_dir(const EnvLookup& env);

// Builds the supervisor over the data folder with the given providers and the brain MCP server
// `brain_mcp`. The error is the text of what failed.
std::expected<std::shared_ptr<supervisor::Supervisor>, std::string> open_supervisor(
    std::filesystem::path data_dir, std::vector<adapters::AdapterPtr> adapters, records::EventSender events,
    std::filesystem::path brain_mcp, const async::Executor& executor);

// Whether an argument equals "--autostart" exactly.
bool has_autostart_switch(const std::vector<std::string>& args);

// Starts every stored session headless, one after another in name order, ignoring failures.
asio::awaitable<void> autostart_sessions(std::shared_ptr<supervisor::Supervisor> supervisor);

}  // namespace vellicor::shell
