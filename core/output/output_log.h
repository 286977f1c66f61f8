#pragma once
// The output log: per session, the rows a headless agent session produces, kept in memory (bounded
// per session) and delivered to the user interface in batches as Output events.
//
// Writers push from any thread or task. The flusher task is not periodic: it waits for a wake-up
// (every push gives one; at most one is stored while nobody waits), sleeps one interval so that
// everything pushed meanwhile goes out together, then flushes one Output event per session with new
// rows. Nothing is written to disk and no session's rows are ever removed.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/async/notify.h"
#include "core/async/runtime.h"
#include "core/records/event.h"
#include "core/records/output_entry.h"

namespace vellicor::output {

// Rows longer than this many bytes are cut back to a character boundary and marked.
inline constexpr std::size_t kMaxOutputRowBytes = 8000;
// Appended to a cut row: a space, U+2026 and "[truncated]" (15 bytes).
inline constexpr std::string_view kOutputCutMark = " \xE2\x80\xA6[truncated]";

// The text as a row keeps it: whole up to 8000 bytes; longer, the bytes before the character
// boundary at or below byte 8000 followed by the cut mark.
std::string cap_output_row(std::string text);

// A page of one session's rows.
struct OutputPage {
  std::vector<records::OutputEntry> rows;  // oldest first
  std::uint64_t first = 0;                 // seq of the oldest row still kept (`total` when none; 0 if never pushed)
  std::uint64_t total = 0;                 // the session's next seq (0 if never pushed)
};

class OutputLog {
 public:
  // `capacity`: rows kept per session, both in the readable ring and among the rows not yet flushed.
  OutputLog(std::optional<records::EventSender> events, std::size_t capacity);

  OutputLog(const OutputLog&) = delete;
  OutputLog& operator=(const OutputLog&) = delete;

  // Starts the flusher task on `executor`; it holds its own reference to the log. Dropping the
  // returned handle detaches it.
  static async::JoinHandle<std::monostate> spawn_flusher(std::shared_ptr<OutputLog> log,
                                                         const async::Executor& executor,
                                                         std::chrono::steady_clock::duration interval);

  // Appends one row (the text capped with `cap_output_row`). Never fails.
  void push(std::string_view session_id, records::OutputKind kind, std::string text);
  void push_str(std::string_view session_id, records::OutputKind kind, std::string_view text);

  // Up to `count` rows starting at seq `from` (or the oldest row kept, when `from` is older).
  OutputPage read(std::string_view session_id, std::uint64_t from, std::uint64_t count) const;

  // Sends every session's rows pushed since the last flush as one Output event per session.
  void flush();

 private:
  struct SessionOutput {
    std::deque<records::OutputEntry> ring;     // rows still kept, consecutive seqs, oldest first
    std::deque<records::OutputEntry> pending;  // pushed since the last flush, oldest first
    std::uint64_t next_seq = 0;                // also the number of rows ever pushed
  };

  static asio::awaitable<void> flusher_task(std::shared_ptr<OutputLog> log,
                                            std::chrono::steady_clock::duration interval);

  async::Notify wake_;
  mutable std::mutex m_;
  std::map<std::string, SessionOutput, std::less<>> sessions_;
  const std::size_t capacity_;
  const std::optional<records::EventSender> events_;
};

}  // namespace vellicor::output
