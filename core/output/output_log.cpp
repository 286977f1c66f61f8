/*
 * Keeps two queues per session under one mutex: a ring that read pages through and a pending queue
 * that flush empties into events. A push numbers the row, puts it in both and wakes the flusher
 * task, which sleeps an interval before it flushes. Both queues drop their oldest rows beyond the
 * capacity, so a gap in seqs shows what was lost.
 */
#include "core/output/output_log.h"

#include <algorithm>
#include <iterator>

#include "core/base/clock.h"
#include "core/base/text.h"

namespace vellicor::output {

using records::EventSender;
using records::OutputEntry;
using records::OutputKind;
using records::SupervisorEvent;

std::string cap_output_row(std::string text) {
  if (text.size() <= kMaxOutputRowBytes) return text;
  // The mark is added after the cut, so a cut row can reach 8015 bytes.
  text.resize(cut_at_char_boundary(text, kMaxOutputRowBytes).size());
  text += kOutputCutMark;
  return text;
}

OutputLog::OutputLog(std::optional<EventSender> events, std::size_t capacity)
    : capacity_(capacity), events_(std::move(events)) {}

async::JoinHandle<std::monostate> OutputLog::spawn_flusher(std::shared_ptr<OutputLog> log,
                                                           const async::Executor& executor,
                                                           std::chrono::steady_clock::duration interval) {
  return async::spawn(executor, flusher_task(std::move(log), interval));
}

asio::awaitable<void> OutputLog::flusher_task(std::shared_ptr<OutputLog> log,
                                              std::chrono::steady_clock::duration interval) {
  for (;;) {
    const bool woken = co_await log->wake_.notified();
    if (!woken) break;  // cancelled
    // Pushes during this sleep join the same flush; their stored wake-up costs at most one more
    // round, which may find nothing pending.
    co_await async::sleep_for(interval);
    log->flush();
  }
}

void OutputLog::push(std::string_view session_id, OutputKind kind, std::string text) {
  text = cap_output_row(std::move(text));
  {
    std::lock_guard lock(m_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) it = sessions_.emplace(std::string(session_id), SessionOutput{}).first;
    SessionOutput& s = it->second;
    // The seq is taken under the lock, so queue order and seq order agree within a session.
    OutputEntry row{s.next_seq++, now_ms(), kind, std::move(text)};
    s.ring.push_back(row);
    while (s.ring.size() > capacity_) s.ring.pop_front();
    s.pending.push_back(std::move(row));
    while (s.pending.size() > capacity_) s.pending.pop_front();
  }
  wake_.notify_one();
}

void OutputLog::push_str(std::string_view session_id, OutputKind kind, std::string_view text) {
  push(session_id, kind, std::string(text));
}

OutputPage OutputLog::read(std::string_view session_id, std::uint64_t from, std::uint64_t count) const {
  OutputPage page;
  std::lock_guard lock(m_);
  const auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return page;
  const SessionOutput& s = it->second;
  // With an empty ring the next seq stands in, so first equals total.
  const std::uint64_t oldest = s.ring.empty() ? s.next_seq : s.ring.front().seq;
  // Seqs in the ring are consecutive, so the distance from the oldest is an index. With seqs 1 to
  // 5000 kept, from 4990 skips 4989 and leaves 11 rows.
  const std::uint64_t skip = from > oldest ? from - oldest : 0;
  if (skip < s.ring.size()) {
    const std::uint64_t n = std::min<std::uint64_t>(count, s.ring.size() - skip);
    const auto begin = s.ring.begin() + static_cast<std::ptrdiff_t>(skip);
    page.rows.assign(begin, begin + static_cast<std::ptrdiff_t>(n));
  }
  page.first = oldest;
  page.total = s.next_seq;
  return page;
}

void OutputLog::flush() {
  std::vector<SupervisorEvent::Output> batches;
  {
    std::lock_guard lock(m_);
    for (auto& [id, s] : sessions_) {
      if (s.pending.empty()) continue;
      std::vector<OutputEntry> rows(std::make_move_iterator(s.pending.begin()),
                                    std::make_move_iterator(s.pending.end()));
      s.pending.clear();
      batches.push_back({id, std::move(rows), s.next_seq});
    }
  }
  // Sent after the lock is released, so writers and readers don't wait for the delivery.
  for (auto& batch : batches) send_event(events_, std::move(batch));
}

}  // namespace vellicor::output
