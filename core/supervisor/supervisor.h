#pragma once
// The supervisor: the one object of the session core through which everything else works. It owns
// the registries of sessions, running headless sessions, sign-in profiles with their states, and
// embedded terminals, and holds the shared services (brain, approvals, output log, hook server) and
// the agent providers.
//
// Shared through std::shared_ptr. Every registry has its own lock; each operation takes one lock,
// copies or updates, releases it, and only then calls out or sends events. The one exception is
// `profiles()`, which takes the profile-status lock and then the profiles lock, always in that order.
// No lock is held across a wait.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/adapter.h"
#include "core/adapters/proc/status.h"
#include "core/approvals/registry.h"
#include "core/async/runtime.h"
#include "core/async/watch.h"
#include "core/brain/brain.h"
#include "core/hooks/hook_server.h"
#include "core/output/output_log.h"
#include "core/records/core_error.h"
#include "core/records/event.h"
#include "core/records/profile.h"
#include "core/records/session.h"
#include "core/records/store.h"
#include "core/terminal/registry.h"

namespace vellicor {

struct SupervisorConfig {
  std::filesystem::path data_dir;
  std::filesystem::path brain_mcp;  // the brain MCP server program
  std::vector<AdapterPtr> adapters;

  // How long a permission request waits for the user, and the output log's batching delay.
  std::chrono::milliseconds decision_wait{570'000};
  std::chrono::milliseconds output_interval{40};
  // Where the profile of a shell terminal without a usable project starts; empty: $HOME, else the
  // system's temporary folder.
  std::filesystem::path home_override;
};

// One provider as the snapshot lists it.
struct ProviderInfo {
  std::string id;    // the adapter's name
  std::string name;  // its label
  bool fake = false;
  bool operator==(const ProviderInfo&) const = default;
};
Json to_json(const ProviderInfo& provider);

// A headless run that was started and has not ended yet.
struct RunningSession {
  async::Sender<std::string> input;
  std::shared_ptr<async::WatchSender<bool>> stop;
};

template <typename T>
using CoreResult = std::expected<T, CoreError>;

class Supervisor : public std::enable_shared_from_this<Supervisor> {
 public:
  // Builds the supervisor: creates the data folder, restricts the profiles folder, opens the brain,
  // starts the output flusher, the hook server and the status task on `executor`, and loads the
  // stores. The error is the display text of what failed.
  static std::expected<std::shared_ptr<Supervisor>, std::string> create(SupervisorConfig config,
                                                                        std::optional<EventSender> events,
                                                                        const async::Executor& executor);

  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // --- status and queries --------------------------------------------------------------------
  // Stores the status and detail and sends a Status event, unless both are unchanged. An unknown
  // id stores nothing but still sends the event.
  void set_status(std::string_view id, SessionStatus status, std::optional<std::string> detail);

  CoreResult<AdapterPtr> adapter(std::string_view name) const;
  bool is_running(std::string_view id) const;
  CoreResult<LoginProfile> profile(std::string_view id) const;
  std::vector<std::pair<LoginProfile, ProfileStatus>> profiles() const;
  // Sorted by name, byte by byte.
  std::vector<SessionRecord> sessions() const;
  // Real providers first, then simulated ones, each by id.
  std::vector<ProviderInfo> providers() const;
  // Process ids by session or terminal id (a terminal replaces a session of the same id).
  std::map<std::string, std::uint32_t> tracked_ids() const;

  // --- sign-in profiles ------------------------------------------------------------------------
  CoreResult<LoginProfile> add_profile(std::string_view provider, std::string_view label);
  asio::awaitable<CoreResult<ProfileStatus>> check_profile(std::string id);
  void set_profile_status(std::string_view id, ProfileStatus status);

  // --- projects and tasks ----------------------------------------------------------------------
  CoreResult<brain::Project> add_project(std::string_view name, const std::filesystem::path& path);
  CoreResult<brain::Project> create_project(std::string_view name, const std::filesystem::path& parent);
  CoreResult<brain::Task> add_task(std::string_view project_id, std::string_view title, std::string_view detail);
  static brain::AuthorIdentity ui_author();

  // --- terminals ---------------------------------------------------------------------------------
  CoreResult<TerminalInfo> open_shell_terminal(std::string id, std::optional<std::string> project_id,
                                               std::uint16_t cols, std::uint16_t rows, TerminalCallback callback);
  CoreResult<TerminalInfo> open_sign_in_terminal(std::string_view profile_id, std::uint16_t cols,
                                                 std::uint16_t rows, TerminalCallback callback);
  void close_terminal(std::string_view id);
  // `instance` (when given) limits the bookkeeping of the registry to that opening of the id, so a
  // late exit never removes a terminal re-opened under the same id.
  asio::awaitable<void> on_terminal_exit(std::string id, std::optional<std::uint32_t> code, std::uint64_t open_ms,
                                         std::optional<std::uint64_t> instance = std::nullopt);
  CoreResult<std::filesystem::path> prepare_worktree(const SessionSpec& spec, const brain::Project& project) const;
  std::filesystem::path worktree_path(const SessionSpec& spec, const brain::Project& project) const;

  // --- shared services -----------------------------------------------------------------------------
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& brain_mcp() const { return brain_mcp_; }
  const std::filesystem::path& brain_db() const { return brain_db_; }
  std::filesystem::path session_dir(std::string_view id) const;
  const std::shared_ptr<brain::Brain>& brain() const { return brain_; }
  const std::shared_ptr<ApprovalRegistry>& approvals() const { return approvals_; }
  const std::shared_ptr<OutputLog>& output() const { return output_; }
  hooks::HookServer& hooks() const { return *hooks_; }
  TerminalRegistry& terminals() const { return *terminals_; }
  const std::optional<EventSender>& events() const { return events_; }
  // A copy of the adapters' status channel sender, for a headless start.
  StatusSender status_sender() const { return *status_tx_; }
  const async::Executor& executor() const { return executor_; }

 private:
  Supervisor() = default;
  static asio::awaitable<void> status_task(StatusReceiver updates, std::weak_ptr<Supervisor> weak);
  std::filesystem::path home_folder() const;

  std::filesystem::path data_dir_;
  std::filesystem::path brain_mcp_;
  std::filesystem::path brain_db_;
  std::filesystem::path home_override_;
  std::shared_ptr<brain::Brain> brain_;
  std::shared_ptr<ApprovalRegistry> approvals_;
  std::shared_ptr<OutputLog> output_;
  std::map<std::string, AdapterPtr, std::less<>> adapters_;
  std::unique_ptr<hooks::HookServer> hooks_;
  std::optional<StatusSender> status_tx_;
  std::optional<EventSender> events_;
  async::Executor executor_;

  mutable std::mutex profiles_mutex_;
  std::vector<LoginProfile> profiles_;
  mutable std::mutex profile_status_mutex_;
  std::map<std::string, ProfileStatus, std::less<>> profile_status_;
  mutable std::mutex store_mutex_;
  SessionStore store_;
  mutable std::mutex sessions_mutex_;
  std::map<std::string, SessionRecord, std::less<>> sessions_;
  mutable std::mutex running_mutex_;
  std::map<std::string, RunningSession, std::less<>> running_;
  std::unique_ptr<TerminalRegistry> terminals_;
};

}  // namespace vellicor
