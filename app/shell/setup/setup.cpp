/*
 * Supplies the steps from which a start is put together: making the providers, finding companion
 * programs, fixing the data folder, building the supervisor and starting its sessions. The
 * environment, the program search and the sibling paths come in as functions, so the choices
 * depend on what is passed. The results fit together: the adapters and the absolute folder are
 * inputs of open_supervisor, and the supervisor it returns is what autostart_sessions takes.
 */
#include "app/shell/setup/setup.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "app/shell/setup/data_folder_claim.h"
#include "core/adapters/providers.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using records::EventSender;
using records::SessionRecord;
using supervisor::CoreResult;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;

namespace fs = std::filesystem;
using adapters::AdapterPtr;
using adapters::ClaudeAdapter;
using adapters::CodexAdapter;

bool fakes_enabled(const EnvLookup& env) {
  const auto value = env("VELLICOR_ENABLE_FAKES");
  return value && *value == "1";
}

Providers make_providers(const ProgramFinder& find, bool fakes, const SiblingPath& sibling) {
  Providers out;
  if (auto claude = find("claude")) {
    out.adapters.push_back(ClaudeAdapter::create(*claude));
  } else {
    out.warnings.emplace_back("Claude Code (claude) was not found");
  }
  if (auto codex = find("codex")) {
    out.adapters.push_back(CodexAdapter::create(*codex));
  } else {
    out.warnings.emplace_back("Codex (codex) was not found");
  }
  // The simulated pair is added beside the real adapters, not in place of missing ones. With
  // claude found, codex missing and `fakes` set, the result is three adapters and one warning.
  if (fakes) {
    out.adapters.push_back(ClaudeAdapter::create_fake(sibling("fake-claude")));
    out.adapters.push_back(CodexAdapter::create_fake(sibling("fake-codex")));
  }
  return out;
}

fs::path sibling_of(const std::optional<fs::path>& executable, std::string_view name) {
  // "/opt/v/app" with "fake-claude" gives "/opt/v/fake-claude"; a plain "app" has no parent path,
  // so the result is "fake-claude".
  if (!executable || !executable->has_parent_path()) return fs::path(name);
  return executable->parent_path() / name;
}

fs::path sibling_executable(std::string_view name) {
  std::error_code ec;
  // The link gives the running binary's path whatever the current folder is. If it cannot be read,
  // sibling_of gets no path and returns the bare name.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return sibling_of(ec ? std::nullopt : std::optional<fs::path>(self), name);
}

std::expected<fs::path, std::string> resolve_data_dir(const EnvLookup& env) {
  auto dir = choose_data_dir(env);
  if (!dir) return dir;
  std::error_code ec;
  fs::path absolute = fs::absolute(*dir, ec);
  // The environment is asked again so that the text can name VELLICOR_DATA_DIR when the folder
  // came from it.
  if (ec) return std::unexpected(describe_data_dir(*dir, data_dir_from_variable(env)) + ": " + ec.message());
  return absolute;
}

std::expected<std::shared_ptr<Supervisor>, std::string> open_supervisor(fs::path data_dir,
                                                                        std::vector<AdapterPtr> adapters,
                                                                        EventSender events, fs::path brain_mcp,
                                                                        const async::Executor& executor) {
  SupervisorConfig config;
  config.data_dir = std::move(data_dir);
  config.brain_mcp = std::move(brain_mcp);
  config.adapters = std::move(adapters);
  return Supervisor::create(std::move(config), std::move(events), executor);
}

bool has_autostart_switch(const std::vector<std::string>& args) {
  // Whole arguments are compared, so "--autostart=1" does not count.
  return std::ranges::find(args, std::string_view("--autostart")) != args.end();
}

// The handle is taken by value: the coroutine's frame then keeps the supervisor alive across the
// waits.
asio::awaitable<void> autostart_sessions(std::shared_ptr<Supervisor> supervisor) {
  // A local list, so the loop does not depend on the supervisor's own records while a start is
  // awaited.
  const std::vector<SessionRecord> sessions = supervisor->sessions();
  for (const auto& session : sessions) {
    // A session that cannot start shows why in its own status.
    CoreResult<SessionRecord> started = co_await supervisor->start_session(session.spec.id);
    (void)started;
  }
}

}  // namespace vellicor::shell
