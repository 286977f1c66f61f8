/*
 * Builds the supervisor and answers the plain queries on it. `create` opens the services in
 * dependency order, fills in the object the constructor left half empty, and then starts a task
 * that carries the adapters' status reports from a channel into the session table. The queries ask
 * the tables and hand back copies, sorted or merged where the caller needs an order or a single
 * view.
 */
#include "core/supervisor/supervisor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <tuple>

#include "core/base/files.h"
#include "core/base/try.h"
#include "core/profiles/owner_only.h"

namespace vellicor::supervisor {

using approvals::ApprovalRegistry;
using output::OutputLog;
using profiles::restrict_owner_only;
using records::CoreError;
using records::EventSender;
using records::LoginProfile;
using records::ProfileStatus;
using records::SessionRecord;
using records::SessionStatus;
using terminal::TerminalRegistry;

namespace fs = std::filesystem;
using adapters::AdapterPtr;
using proc::StatusReceiver;
using proc::StatusUpdate;

Json to_json(const ProviderInfo& provider) {
  Json j;
  j["id"] = provider.id;
  j["name"] = provider.name;
  j["fake"] = provider.fake;
  return j;
}

// Takes over only what the config holds; the brain, hook server, session table and terminals stay
// null until `create` sets them. `profiles_` takes its path from `layout_`, which works because
// `layout_` is declared first in the class.
Supervisor::Supervisor(const SupervisorConfig& config)
    : layout_(config.data_dir),
      brain_mcp_(config.brain_mcp),
      home_override_(config.home_override),
      stop_wait_(config.stop_wait),
      terminal_wait_(config.terminal_wait),
      take_back_limit_(config.take_back_limit),
      profiles_(layout_.profiles_file()) {}

std::expected<std::shared_ptr<Supervisor>, std::string> Supervisor::create(SupervisorConfig config,
                                                                           std::optional<EventSender> events,
                                                                           const async::Executor& executor) {
  const DataLayout layout(config.data_dir);
  std::error_code ec;
  fs::create_directories(layout.root(), ec);
  if (ec) return std::unexpected(error_text(ec));
  layout.clear_left_checkouts();

  // A failure here is only reported on stderr and the start goes on, unlike a data folder or brain
  // that can't be opened, which ends `create` with an error.
  if (auto restricted = restrict_owner_only(layout.profiles_dir()); !restricted) {
    std::fprintf(stderr, "vellicor: could not restrict access to the profiles folder: %s\n",
                 error_text(restricted.error()).c_str());
  }

  auto brain = brain::Brain::open(layout.brain_file());
  if (!brain) return std::unexpected(brain.error().message());

  // The profiles table reads profiles.json as it is built.
  std::shared_ptr<Supervisor> s(new Supervisor(config));
  // `events` is moved from on the next line, so the services below are given `s->events_` instead.
  s->executor_ = executor;
  s->events_ = std::move(events);
  s->brain_ = std::shared_ptr<brain::Brain>(std::move(*brain));
  s->approvals_ = std::make_shared<ApprovalRegistry>(s->events_);
  s->output_ = std::make_shared<OutputLog>(s->events_, 5000);
  OutputLog::spawn_flusher(s->output_, executor, config.output_interval);

  hooks::HookServerOptions hook_options;
  hook_options.wait = config.decision_wait;
  auto hooks = VELLICOR_TRY(hooks::HookServer::start(s->approvals_, s->events_, hook_options));
  s->hooks_ = std::move(hooks);

  auto [status_tx, status_rx] = async::unbounded_channel<StatusUpdate>();
  s->status_tx_ = std::move(status_tx);

  // Two adapters of the same name leave one entry, the later in the config.
  for (const auto& adapter : config.adapters) s->adapters_[std::string(adapter->name())] = adapter;
  // Needs `adapters_` filled, since a provider not found counts as not fake. It refers to the
  // local `s`, so it must not be called once `create` has returned.
  const auto is_fake = [&s](std::string_view provider) {
    const auto found = s->adapters_.find(provider);
    return found != s->adapters_.end() && found->second->is_fake();
  };
  s->sessions_ = std::make_unique<SessionTable>(layout.sessions_file(), s->events_, is_fake);
  s->terminals_ = std::make_unique<TerminalRegistry>();

  // Started last because an update goes straight to `sessions_`. The task gets a weak pointer; an
  // owning one would keep the supervisor alive for as long as the task waits.
  async::spawn(executor, status_task(std::move(status_rx), s));
  return s;
}

Supervisor::~Supervisor() = default;

// Takes a strong pointer only once an update has arrived and drops it before waiting again. The
// loop ends when the channel yields nothing more or the supervisor is gone, in which case the
// update in hand is dropped.
asio::awaitable<void> Supervisor::status_task(StatusReceiver updates, std::weak_ptr<Supervisor> weak) {
  for (;;) {
    std::optional<StatusUpdate> update = co_await updates.recv();
    if (!update) co_return;
    auto strong = weak.lock();
    if (!strong) co_return;
    // Run 0 marks a report that belongs to no run and is stored directly; one with run 3, say,
    // goes to the table together with that 3.
    if (update->run == 0) {
      strong->set_status(update->session_id, update->status, std::move(update->detail));
    } else {
      strong->sessions_->report(update->session_id, update->run, update->status, std::move(update->detail));
    }
  }
}

void Supervisor::set_status(std::string_view id, SessionStatus status, std::optional<std::string> detail) {
  sessions_->set_status(id, status, std::move(detail));
}

CoreResult<AdapterPtr> Supervisor::adapter(std::string_view name) const {
  const auto found = adapters_.find(name);
  if (found == adapters_.end()) {
    return std::unexpected(CoreError::not_found("provider " + std::string(name) + " is not available"));
  }
  return found->second;
}

bool Supervisor::is_running(std::string_view id) const { return runs_.contains(id); }

CoreResult<LoginProfile> Supervisor::profile(std::string_view id) const {
  auto found = profiles_.find(id);
  if (!found) return std::unexpected(CoreError::not_found("profile " + std::string(id) + " not found"));
  return *found;
}

std::vector<std::pair<LoginProfile, ProfileStatus>> Supervisor::profiles() const { return profiles_.all(); }

std::vector<SessionRecord> Supervisor::sessions() const {
  std::vector<SessionRecord> out = sessions_->all();
  // Sessions of equal name keep the table's order. Capitals sort before small letters: "b", "a",
  // "B" becomes "B", "a", "b".
  std::stable_sort(out.begin(), out.end(),
                   [](const SessionRecord& a, const SessionRecord& b) { return a.spec.name < b.spec.name; });
  return out;
}

std::vector<ProviderInfo> Supervisor::providers() const {
  std::vector<ProviderInfo> out;
  for (const auto& [name, adapter] : adapters_) {
    out.push_back({std::string(adapter->name()), std::string(adapter->label()), adapter->is_fake()});
  }
  std::stable_sort(out.begin(), out.end(), [](const ProviderInfo& a, const ProviderInfo& b) {
    // False sorts before true, so a real provider "z" comes ahead of a fake "a"; the id decides
    // only within each group.
    return std::tie(a.fake, a.id) < std::tie(b.fake, b.id);
  });
  return out;
}

std::map<std::string, std::uint32_t> Supervisor::tracked_ids() const {
  std::map<std::string, std::uint32_t> out = sessions_->pids();
  // Terminals are written second so that they win: session "s1" with pid 100 and terminal "s1"
  // with pid 200 give 200.
  for (const auto& [id, pid] : terminals_->snapshot()) out[id] = pid;
  return out;
}

fs::path Supervisor::home_folder() const {
  if (!home_override_.empty()) return home_override_;
  // An empty HOME counts as unset, and the search moves on to the temporary folder.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

}  // namespace vellicor::supervisor
