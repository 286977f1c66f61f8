#include "core/supervisor/supervisor.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/base/files.h"
#include "core/profiles/owner_only.h"

namespace vellicor {

namespace fs = std::filesystem;

Json to_json(const ProviderInfo& provider) {
  Json j;
  j["id"] = provider.id;
  j["name"] = provider.name;
  j["fake"] = provider.fake;
  return j;
}

std::expected<std::shared_ptr<Supervisor>, std::string> Supervisor::create(SupervisorConfig config,
                                                                           std::optional<EventSender> events,
                                                                           const async::Executor& executor) {
  std::shared_ptr<Supervisor> s(new Supervisor());
  s->data_dir_ = std::move(config.data_dir);
  s->brain_mcp_ = std::move(config.brain_mcp);
  s->brain_db_ = s->data_dir_ / "brain.sqlite";
  s->home_override_ = std::move(config.home_override);
  s->events_ = std::move(events);
  s->executor_ = executor;

  std::error_code ec;
  fs::create_directories(s->data_dir_, ec);
  if (ec) return std::unexpected(error_text(ec));

  if (auto restricted = restrict_owner_only(s->data_dir_ / "profiles"); !restricted) {
    std::fprintf(stderr, "vellicor: could not restrict access to the profiles folder: %s\n",
                 error_text(restricted.error()).c_str());
  }

  auto brain = brain::Brain::open(s->brain_db_);
  if (!brain) return std::unexpected(brain.error().message());
  s->brain_ = std::shared_ptr<brain::Brain>(std::move(*brain));

  s->approvals_ = std::make_shared<ApprovalRegistry>(s->events_);
  s->output_ = std::make_shared<OutputLog>(s->events_, 5000);
  OutputLog::spawn_flusher(s->output_, executor, config.output_interval);

  hooks::HookServerOptions hook_options;
  hook_options.wait = config.decision_wait;
  auto hooks = hooks::HookServer::start(s->approvals_, s->events_, hook_options);
  if (!hooks) return std::unexpected(hooks.error());
  s->hooks_ = std::move(*hooks);

  auto [status_tx, status_rx] = async::unbounded_channel<StatusUpdate>();
  s->status_tx_ = std::move(status_tx);

  s->store_ = read_session_store(s->data_dir_ / "sessions.json");
  for (const auto& adapter : config.adapters) s->adapters_[std::string(adapter->name())] = adapter;
  for (const auto& spec : s->store_.sessions) {
    SessionRecord record;
    record.spec = spec;
    const auto found = s->adapters_.find(spec.provider);
    record.fake = found != s->adapters_.end() && found->second->is_fake();
    s->sessions_.insert_or_assign(spec.id, std::move(record));
  }
  s->profiles_ = read_profile_store(s->data_dir_ / "profiles.json").profiles;
  s->terminals_ = std::make_unique<TerminalRegistry>();

  async::spawn(executor, status_task(std::move(status_rx), s));
  return s;
}

Supervisor::~Supervisor() = default;

asio::awaitable<void> Supervisor::status_task(StatusReceiver updates, std::weak_ptr<Supervisor> weak) {
  for (;;) {
    std::optional<StatusUpdate> update = co_await updates.recv();
    if (!update) co_return;
    auto strong = weak.lock();
    if (!strong) co_return;
    strong->set_status(update->session_id, update->status, std::move(update->detail));
  }
}

void Supervisor::set_status(std::string_view id, SessionStatus status, std::optional<std::string> detail) {
  {
    std::lock_guard lock(sessions_mutex_);
    const auto found = sessions_.find(id);
    if (found != sessions_.end()) {
      SessionRecord& record = found->second;
      if (record.status == status && record.detail == detail) return;
      record.status = status;
      record.detail = detail;
    }
  }
  send_event(events_, SupervisorEvent::Status{std::string(id), status, std::move(detail)});
}

CoreResult<AdapterPtr> Supervisor::adapter(std::string_view name) const {
  const auto found = adapters_.find(name);
  if (found == adapters_.end()) {
    return std::unexpected(CoreError::not_found("provider " + std::string(name) + " is not available"));
  }
  return found->second;
}

bool Supervisor::is_running(std::string_view id) const {
  std::lock_guard lock(running_mutex_);
  return running_.contains(id);
}

CoreResult<LoginProfile> Supervisor::profile(std::string_view id) const {
  std::lock_guard lock(profiles_mutex_);
  for (const auto& p : profiles_)
    if (p.id == id) return p;
  return std::unexpected(CoreError::not_found("profile " + std::string(id) + " not found"));
}

std::vector<std::pair<LoginProfile, ProfileStatus>> Supervisor::profiles() const {
  std::lock_guard status_lock(profile_status_mutex_);
  std::lock_guard profiles_lock(profiles_mutex_);
  std::vector<std::pair<LoginProfile, ProfileStatus>> out;
  out.reserve(profiles_.size());
  for (const auto& p : profiles_) {
    const auto found = profile_status_.find(p.id);
    out.emplace_back(p, found == profile_status_.end() ? ProfileStatus::unknown() : found->second);
  }
  return out;
}

std::vector<SessionRecord> Supervisor::sessions() const {
  std::vector<SessionRecord> out;
  {
    std::lock_guard lock(sessions_mutex_);
    out.reserve(sessions_.size());
    for (const auto& [id, record] : sessions_) out.push_back(record);
  }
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
    return std::tie(a.fake, a.id) < std::tie(b.fake, b.id);
  });
  return out;
}

std::map<std::string, std::uint32_t> Supervisor::tracked_ids() const {
  std::map<std::string, std::uint32_t> out;
  {
    std::lock_guard lock(sessions_mutex_);
    for (const auto& [id, record] : sessions_)
      if (record.pid) out[id] = *record.pid;
  }
  for (const auto& [id, pid] : terminals_->snapshot()) out[id] = pid;
  return out;
}

fs::path Supervisor::session_dir(std::string_view id) const { return data_dir_ / "sessions" / std::string(id); }

fs::path Supervisor::home_folder() const {
  if (!home_override_.empty()) return home_override_;
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

}  // namespace vellicor
