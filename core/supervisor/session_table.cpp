/*
 * Each public method after construction takes the mutex and works on the entries; the `_locked`
 * helpers count on their caller holding it. A change to the spec list goes to disk before the map
 * follows, so a failed write needs just the list put back. Starts are told apart by generation: a
 * start claims the entry, and later calls carry its number, which is compared with `owner` and
 * `stopping` to drop news from an outdated or stopped run. Status changes meet in
 * set_status_locked, which stores them and sends the event.
 */
#include "core/supervisor/session_table.h"

#include <algorithm>

namespace vellicor::supervisor {

using records::CoreError;
using records::EventSender;
using records::read_session_store;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using records::SupervisorEvent;

namespace fs = std::filesystem;

// `store_file_` is declared before `stored_`, so the path is in place when the store is read from
// it. Loaded entries keep owner 0, which means unclaimed.
SessionTable::SessionTable(fs::path store_file, std::optional<EventSender> events,
                           const std::function<bool(std::string_view provider)>& is_fake)
    : store_file_(std::move(store_file)), events_(std::move(events)), stored_(read_session_store(store_file_)) {
  for (const auto& spec : stored_.sessions) {
    Entry entry;
    entry.record.spec = spec;
    entry.record.fake = is_fake(spec.provider);
    entries_.insert_or_assign(spec.id, std::move(entry));
  }
}

std::optional<SessionRecord> SessionTable::find(std::string_view id) const {
  std::lock_guard lock(m_);
  // The map's transparent comparator takes the view as it is, without building a string.
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.record;
}

std::vector<SessionRecord> SessionTable::all() const {
  std::lock_guard lock(m_);
  std::vector<SessionRecord> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(entry.record);
  return out;
}

std::vector<std::string> SessionTable::ids_in_project(std::string_view project_id) const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& [id, entry] : entries_)
    if (entry.record.spec.project_id == project_id) out.push_back(id);
  return out;
}

std::map<std::string, std::uint32_t> SessionTable::pids() const {
  std::lock_guard lock(m_);
  std::map<std::string, std::uint32_t> out;
  for (const auto& [id, entry] : entries_)
    if (entry.record.pid) out[id] = *entry.record.pid;
  return out;
}

std::expected<void, CoreError> SessionTable::put(SessionRecord record) {
  std::lock_guard lock(m_);
  // Copied, because `record` is moved into the entry below while its id is still needed as the
  // key.
  const std::string id = record.spec.id;
  std::vector<SessionSpec> stored_before = stored_.sessions;
  std::erase_if(stored_.sessions, [&](const SessionSpec& s) { return s.id == id; });
  stored_.sessions.push_back(record.spec);
  if (auto written = write_store_locked(); !written) {
    stored_.sessions = std::move(stored_before);
    return written;
  }
  // The new entry is unclaimed (owner 0, stopping 0), even when it replaces one that a start had
  // claimed.
  entries_.insert_or_assign(id, Entry{std::move(record), 0});
  return {};
}

std::expected<bool, CoreError> SessionTable::remove(std::string_view id) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return false;
  std::vector<SessionSpec> stored_before = stored_.sessions;
  std::erase_if(stored_.sessions, [&](const SessionSpec& s) { return s.id == id; });
  if (auto written = write_store_locked(); !written) {
    stored_.sessions = std::move(stored_before);
    return std::unexpected(written.error());
  }
  // `found` still holds: the lock was kept since the lookup and the map was not touched meanwhile.
  entries_.erase(found);
  return true;
}

void SessionTable::set_status(std::string_view id, SessionStatus status, std::optional<std::string> detail) {
  std::lock_guard lock(m_);
  set_status_locked(id, status, std::move(detail));
}

void SessionTable::claim(std::string_view id, std::uint64_t generation) {
  std::lock_guard lock(m_);
  if (const auto found = entries_.find(id); found != entries_.end()) found->second.owner = generation;
}

bool SessionTable::is_current(std::string_view id, std::uint64_t generation) const {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  // With owner 2, generation 1 is outdated, while 2 and 3 are current.
  return found == entries_.end() || found->second.owner <= generation;
}

bool SessionTable::is_owned_by(std::string_view id, std::uint64_t generation) const {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  return found != entries_.end() && found->second.owner == generation;
}

void SessionTable::report(std::string_view id, std::uint64_t generation, SessionStatus status,
                          std::optional<std::string> detail) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  // After stop_run(2) the entry has owner 2 and stopping 2, so run 2 is ignored. Once start 3
  // claims it, owner 3 differs from stopping 2 and run 3 is heard.
  if (found == entries_.end() || found->second.owner != generation || found->second.stopping == generation) return;
  set_status_locked(id, status, std::move(detail));
}

void SessionTable::stop_run(std::string_view id, std::uint64_t generation) {
  std::lock_guard lock(m_);
  if (const auto found = entries_.find(id); found != entries_.end()) found->second.stopping = generation;
  set_status_locked(id, SessionStatus::stopped, std::nullopt);
}

void SessionTable::call_off(std::string_view id, std::uint64_t generation) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.owner != generation) return;
  set_status_locked(id, SessionStatus::stopped, std::nullopt);
}

void SessionTable::set_process(std::string_view id, std::uint64_t generation, fs::path cwd,
                               std::optional<std::uint32_t> pid) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.owner > generation) return;
  found->second.record.cwd = std::move(cwd);
  found->second.record.pid = pid;
}

void SessionTable::end_run(std::string_view id, std::optional<std::uint64_t> generation, SessionStatus status,
                           std::optional<std::string> detail) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found != entries_.end()) {
    if (generation && found->second.owner > *generation) return;
    // Cleared before the check for `stopped`, since a stopped session's process is gone too. The
    // check then keeps a stopped agent that exits with code 1 from reading `failed`.
    found->second.record.pid.reset();
    if (found->second.record.status == SessionStatus::stopped) return;
  }
  set_status_locked(id, status, std::move(detail));
}

// The caller holds `m_`; calling set_status instead would lock the mutex a second time, which
// std::mutex does not allow.
void SessionTable::set_status_locked(std::string_view id, SessionStatus status, std::optional<std::string> detail) {
  if (const auto found = entries_.find(id); found != entries_.end()) {
    SessionRecord& record = found->second.record;
    if (record.status == status && record.detail == detail) return;
    record.status = status;
    // Copied rather than moved, as the event below still needs the text.
    record.detail = detail;
  }
  send_event(events_, SupervisorEvent::Status{std::string(id), status, std::move(detail)});
}

std::expected<void, CoreError> SessionTable::write_store_locked() {
  if (auto written = write_json_pretty(stored_, store_file_); !written) {
    return std::unexpected(CoreError::other(written.error()));
  }
  return {};
}

}  // namespace vellicor::supervisor
