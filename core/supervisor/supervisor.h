#pragma once
// The supervisor: the one object of the session core through which everything else works. It
// composes the tables of sessions, runs and sign-in profiles, the embedded terminals, the shared
// services (brain, approvals, output log, hook server) and the agent providers, and orchestrates
// them.
//
// Shared through std::shared_ptr. Every table has its own lock and no operation here takes two:
// each step asks one table, which copies or updates under its own lock, and the supervisor only
// then calls out, waits or sends events. No lock is held across a wait.
//
// Where each part lives: construction, status and queries in supervisor.cpp; sign-in profiles in
// profiles.cpp; projects, tasks and project deletion in projects.cpp; the headless session
// lifecycle in sessions.cpp; the agent terminal in agent_terminal.cpp; shells, sign-in terminals and
// terminal exits in terminals.cpp.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/adapter.h"
#include "core/adapters/proc/status.h"
#include "core/approvals/registry.h"
#include "core/async/runtime.h"
#include "core/brain/brain.h"
#include "core/git/git.h"
#include "core/hooks/hook_server.h"
#include "core/os/stop_signal.h"
#include "core/output/output_log.h"
#include "core/records/core_error.h"
#include "core/records/event.h"
#include "core/records/profile.h"
#include "core/records/session.h"
#include "core/supervisor/data_layout.h"
#include "core/supervisor/profile_table.h"
#include "core/supervisor/run_table.h"
#include "core/supervisor/session_locks.h"
#include "core/supervisor/session_table.h"
#include "core/terminal/registry.h"

namespace vellicor::supervisor {

// A wait made of rounds: test, and sleep `interval` when the condition does not hold yet.
struct PollLimit {
  int rounds = 0;
  std::chrono::milliseconds interval{0};
};

struct SupervisorConfig {
  std::filesystem::path data_dir;
  std::filesystem::path brain_mcp;  // the brain MCP server program
  std::vector<adapters::AdapterPtr> adapters;

  // How long a permission request waits for the user, and the output log's batching delay.
  std::chrono::milliseconds decision_wait{570'000};
  std::chrono::milliseconds output_interval{40};
  // How long a stop waits for its run to end, and a deletion for the session's terminal to go.
  PollLimit stop_wait{250, std::chrono::milliseconds(20)};
  PollLimit terminal_wait{100, std::chrono::milliseconds(20)};
  // How long a called-off worktree add may take to take back what it made (a deletion waits for it).
  std::chrono::milliseconds take_back_limit = git::kTakeBackLimit;
  // Where a shell terminal without a usable project starts; empty: $HOME, else the system's
  // temporary folder.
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

template <typename T>
using CoreResult = std::expected<T, records::CoreError>;

class Supervisor : public std::enable_shared_from_this<Supervisor> {
 public:
  // Builds the supervisor: creates the data folder, restricts the profiles folder, opens the brain,
  // starts the output flusher, the hook server and the status task on `executor`, and loads the
  // stores. The error is the display text of what failed.
  static std::expected<std::shared_ptr<Supervisor>, std::string> create(SupervisorConfig config,
                                                                        std::optional<records::EventSender> events,
                                                                        const async::Executor& executor);

  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // --- status and queries (supervisor.cpp) -----------------------------------------------------
  // Stores the status and detail and sends a Status event, unless both are unchanged. An unknown
  // id stores nothing but still sends the event.
  void set_status(std::string_view id, records::SessionStatus status, std::optional<std::string> detail);

  CoreResult<adapters::AdapterPtr> adapter(std::string_view name) const;
  // A headless run of the session is alive, or a start of it is under way.
  bool is_running(std::string_view id) const;
  CoreResult<records::LoginProfile> profile(std::string_view id) const;
  std::vector<std::pair<records::LoginProfile, records::ProfileStatus>> profiles() const;
  // Sorted by name, byte by byte.
  std::vector<records::SessionRecord> sessions() const;
  // Real providers first, then simulated ones, each by id.
  std::vector<ProviderInfo> providers() const;
  // Process ids by session or terminal id (a terminal replaces a session of the same id).
  std::map<std::string, std::uint32_t> tracked_ids() const;

  // --- sign-in profiles (profiles.cpp) ---------------------------------------------------------
  CoreResult<records::LoginProfile> add_profile(std::string_view provider, std::string_view label);
  asio::awaitable<CoreResult<records::ProfileStatus>> check_profile(std::string id);
  void set_profile_status(std::string_view id, records::ProfileStatus status);

  // --- projects and tasks (projects.cpp) -------------------------------------------------------
  CoreResult<brain::Project> add_project(std::string_view name, const std::filesystem::path& path);
  CoreResult<brain::Project> create_project(std::string_view name, const std::filesystem::path& parent);
  CoreResult<brain::Task> add_task(std::string_view project_id, std::string_view title, std::string_view detail);
  static brain::AuthorIdentity ui_author();
  // Deletes every session of the project (as `delete_session` does), then the project's brain rows.
  // The notes of the session deletions, in order.
  asio::awaitable<CoreResult<std::vector<std::string>>> delete_project(std::string id, bool remove_worktrees);

  // --- headless sessions (sessions.cpp) --------------------------------------------------------
  // Checks and completes the spec (id, branch) and stores the session, stopped.
  CoreResult<records::SessionRecord> create_session(records::SessionSpec spec);
  // Starts the agent headless; the record as it stands after the start.
  asio::awaitable<CoreResult<records::SessionRecord>> start_session(std::string id);
  // Sends one message to a headless run; a blank text is accepted and dropped.
  CoreResult<void> send_input(std::string_view id, std::string_view text);
  // Asks the run to stop, marks the session stopped and waits (`stop_wait`) for the run to end.
  asio::awaitable<CoreResult<void>> stop_session(std::string id);
  // Closes the session's terminal, stops its run and removes it with its folder; optionally its
  // worktree too. The note when a worktree was kept.
  asio::awaitable<CoreResult<std::optional<std::string>>> delete_session(std::string id, bool remove_worktree);
  // The bookkeeping of a run's end; `generation` names the run, so an older run that ends late
  // leaves a newer one alone.
  void on_session_exit(std::string_view id, std::uint64_t generation, std::optional<std::int32_t> code);
  // Closes every terminal, then stops the running sessions one after another.
  asio::awaitable<void> shutdown();

  // --- the agent terminal (agent_terminal.cpp) -------------------------------------------------
  // Runs the session's agent interactively in a terminal whose id is the session id.
  asio::awaitable<CoreResult<records::SessionRecord>> open_agent_terminal(std::string id, std::uint16_t cols,
                                                                          std::uint16_t rows,
                                                                          terminal::TerminalCallback callback);

  // --- terminals (terminals.cpp) -----------------------------------------------------------------
  CoreResult<terminal::TerminalInfo> open_shell_terminal(std::string id, std::optional<std::string> project_id,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         terminal::TerminalCallback callback);
  CoreResult<terminal::TerminalInfo> open_sign_in_terminal(std::string_view profile_id, std::uint16_t cols,
                                                           std::uint16_t rows, terminal::TerminalCallback callback);
  void close_terminal(std::string_view id);
  // The bookkeeping of a terminal's end. With `instance`, a report of an earlier opening of an id
  // that has been opened again changes nothing; with `generation` (the agent terminal's start), nor
  // does one whose session a later start or opening has taken over, even while that one is still
  // checking the sign-in.
  asio::awaitable<void> on_terminal_exit(std::string id, std::optional<std::uint32_t> code, std::uint64_t open_ms,
                                         std::optional<std::uint64_t> instance = std::nullopt,
                                         std::optional<std::uint64_t> generation = std::nullopt);
  // The session's working folder, its worktree made when it asks for one. `cancel` calls the
  // worktree's git run off (see git::add_worktree).
  CoreResult<std::filesystem::path> prepare_worktree(const records::SessionSpec& spec, const brain::Project& project,
                                                     const os::StopSignal* cancel = nullptr) const;
  CoreResult<std::filesystem::path> worktree_path(const records::SessionSpec& spec,
                                                  const brain::Project& project) const;

  // --- shared services -----------------------------------------------------------------------------
  const DataLayout& layout() const { return layout_; }
  const std::filesystem::path& data_dir() const { return layout_.root(); }
  const std::filesystem::path& brain_mcp() const { return brain_mcp_; }
  std::filesystem::path brain_db() const { return layout_.brain_file(); }
  const std::shared_ptr<brain::Brain>& brain() const { return brain_; }
  const std::shared_ptr<approvals::ApprovalRegistry>& approvals() const { return approvals_; }
  const std::shared_ptr<output::OutputLog>& output() const { return output_; }
  hooks::HookServer& hooks() const { return *hooks_; }
  terminal::TerminalRegistry& terminals() const { return *terminals_; }
  const std::optional<records::EventSender>& events() const { return events_; }
  // A sender on the adapters' status channel whose reports belong to no run in particular; a
  // headless start hands its adapter one made for its run.
  proc::StatusSender status_sender() const { return *status_tx_; }
  const async::Executor& executor() const { return executor_; }

 private:
  // What a start (headless or in a terminal) looks up first, in this order; nothing changes yet.
  struct StartLookup {
    records::SessionSpec spec;
    adapters::AdapterPtr adapter;
    records::LoginProfile profile;
    brain::Project project;
  };
  enum class StartKind { headless, terminal };
  // A start that passed its preamble: it holds the session in the runs table and the session's
  // lock, and has looked everything up.
  struct StartGrant {
    std::optional<RunTable::Reservation> reservation;
    SessionLocks::Guard lock;
    StartLookup looked_up;
  };

  explicit Supervisor(const SupervisorConfig& config);
  static asio::awaitable<void> status_task(proc::StatusReceiver updates, std::weak_ptr<Supervisor> weak);
  static asio::awaitable<void> run_session_task(std::string id, std::uint64_t generation,
                                                async::JoinHandle<std::optional<std::int32_t>> task,
                                                std::shared_ptr<Supervisor> self);
  asio::awaitable<CoreResult<StartLookup>> look_up_start(std::string id) const;
  // A project of the brain, asked off the workers: the brain may wait seconds on another writer.
  asio::awaitable<brain::BrainResult<brain::Project>> look_up_project(std::string id) const;
  // The preamble of every start, headless or in a terminal: reserve the session, look it up, claim
  // its record, "Checking sign-in", check the profile, take the session's lock, and refuse when the
  // record is gone (deleted meanwhile) or the sign-in state does not allow the start.
  asio::awaitable<CoreResult<StartGrant>> begin_start(std::string id, StartKind kind);
  // The sign-in check of a start, raced against the start's call-off. Called off (none), the check
  // ends with whatever it started, and the profile reads again what it read before, unless another
  // check has stored its answer meanwhile.
  asio::awaitable<std::optional<CoreResult<records::ProfileStatus>>> check_sign_in(std::string profile_id,
                                                                                   RunTable::Reservation& reservation);
  // The answer of a start that was called off (or found its session gone); while the start still
  // owns the record, the session reads `stopped` again.
  records::CoreError called_off(std::string_view id, std::uint64_t generation);
  // The session's working folder for the start `reservation`, made off the workers; a worktree is
  // made under the start's call-off.
  asio::awaitable<CoreResult<std::filesystem::path>> working_folder(const records::SessionSpec& spec,
                                                                    const brain::Project& project,
                                                                    const RunTable::Reservation& reservation);
  std::filesystem::path home_folder() const;
  hooks::HookSession hook_session(const records::SessionSpec& spec, const records::LoginProfile& profile,
                                  const brain::Project& project) const;

  DataLayout layout_;
  std::filesystem::path brain_mcp_;
  std::filesystem::path home_override_;
  PollLimit stop_wait_;
  PollLimit terminal_wait_;
  std::chrono::milliseconds take_back_limit_;
  async::Executor executor_;
  std::optional<records::EventSender> events_;
  std::shared_ptr<brain::Brain> brain_;
  std::shared_ptr<approvals::ApprovalRegistry> approvals_;
  std::shared_ptr<output::OutputLog> output_;
  std::map<std::string, adapters::AdapterPtr, std::less<>> adapters_;
  std::unique_ptr<hooks::HookServer> hooks_;
  std::optional<proc::StatusSender> status_tx_;

  ProfileTable profiles_;
  std::unique_ptr<SessionTable> sessions_;
  RunTable runs_;
  SessionLocks session_locks_;
  std::unique_ptr<terminal::TerminalRegistry> terminals_;
};

}  // namespace vellicor::supervisor
