/*
 * Follows a session id from the reservation of a start to the end of its run. A reservation makes
 * an entry without a run; attaching fills the run in and leaves removal to finish, while a
 * reservation destroyed before that erases its entry. Calling off a start acts on entries without
 * a run, stopping and input on entries with one.
 */
#include "core/supervisor/run_table.h"

namespace vellicor::supervisor {

RunTable::Reservation::~Reservation() {
  if (table_) table_->release(id_, generation_);
}

void RunTable::Reservation::attach(RunningSession run) {
  if (!table_) return;
  // Clearing table_ first makes the destructor skip its release, and a second attach do nothing.
  std::exchange(table_, nullptr)->attach(id_, generation_, std::move(run));
}

std::optional<RunTable::Reservation> RunTable::reserve(std::string_view id) {
  std::lock_guard lock(m_);
  // The test and the insertion below share one lock, so of two simultaneous starts for an id only
  // one gets it.
  if (entries_.contains(id)) return std::nullopt;
  // Counted over all ids, from 1. If a start with generation 4 is released and the next gets 5, a
  // late finish with 4 finds 5 and leaves the entry alone.
  const std::uint64_t generation = ++last_generation_;
  auto [cancel_tx, cancel_rx] = async::watch_channel(false);
  auto cancel_signal = std::make_shared<os::StopSignal>();
  entries_.emplace(std::string(id), Entry{generation, std::nullopt, std::move(cancel_tx), cancel_signal});
  return Reservation(this, std::string(id), generation, std::move(cancel_rx), std::move(cancel_signal));
}

void RunTable::release(std::string_view id, std::uint64_t generation) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  // An entry that already has a run stays, as does one a newer start has made under the same id.
  if (found != entries_.end() && found->second.generation == generation && !found->second.run) entries_.erase(found);
}

void RunTable::attach(std::string_view id, std::uint64_t generation, RunningSession run) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found != entries_.end() && found->second.generation == generation) found->second.run = std::move(run);
}

bool RunTable::contains(std::string_view id) const {
  std::lock_guard lock(m_);
  return entries_.contains(id);
}

std::optional<std::uint64_t> RunTable::generation(std::string_view id) const {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.generation;
}

std::vector<std::string> RunTable::ids() const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(id);
  return out;
}

void RunTable::cancel_start(std::string_view id) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.run) return;
  // Both forms are set under the lock, so a start cannot attach its run between them.
  found->second.cancel_signal->stop();
  found->second.cancel.send(true);
}

std::optional<std::uint64_t> RunTable::request_stop(std::string_view id) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || !found->second.run) return std::nullopt;
  // A failed send means the run no longer listens, so the caller gets no generation to wait for.
  if (!found->second.run->stop.send(true)) return std::nullopt;
  return found->second.generation;
}

RunTable::InputResult RunTable::send_input(std::string_view id, std::string text) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || !found->second.run) return InputResult::not_running;
  return found->second.run->input.send(std::move(text)) ? InputResult::sent : InputResult::closed;
}

std::optional<RunningSession> RunTable::finish(std::string_view id, std::uint64_t generation) {
  std::lock_guard lock(m_);
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.generation != generation) return std::nullopt;
  // Moved out before the erase destroys the entry. An entry still without a run is erased too, and
  // the result is then empty.
  std::optional<RunningSession> run = std::move(found->second.run);
  entries_.erase(found);
  return run;
}

}  // namespace vellicor::supervisor
