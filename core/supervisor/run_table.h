#pragma once
// The runs table: one entry per session while a headless run is alive or a start (headless or in a
// terminal) is under way. Every entry carries a generation number that no other start of this
// program shares, so the end of an old run can tell itself apart from a newer one.
//
// A start under way can be called off (`cancel_start`): a deletion does so, so it never waits for
// what an outside program does or does not answer. The call-off reaches the start both as an
// awaitable (`cancellation`, raced against the adapter's answers) and as a stop signal (for the
// blocking git runs, which end their child at once).
//
// One lock guards the table; every method takes it once and never waits while holding it.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/channel.h"
#include "core/async/watch.h"
#include "core/os/stop_signal.h"

namespace vellicor::supervisor {

// A headless run that was started and has not ended yet.
struct RunningSession {
  async::Sender<std::string> input;  // one user message per text
  async::WatchSender<bool> stop;     // true asks the run to stop
  std::string hook_token;            // the token this run registered with the hook server
};

class RunTable {
 public:
  // Holds the id for one start until `release` or until the run ends (`finish`).
  class Reservation {
   public:
    Reservation(RunTable* table, std::string id, std::uint64_t generation, async::WatchReceiver<bool> cancel,
                std::shared_ptr<const os::StopSignal> cancel_signal)
        : table_(table),
          id_(std::move(id)),
          generation_(generation),
          cancel_(std::move(cancel)),
          cancel_signal_(std::move(cancel_signal)) {}
    Reservation(Reservation&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)),
          id_(std::move(other.id_)),
          generation_(other.generation_),
          cancel_(std::move(other.cancel_)),
          cancel_signal_(std::move(other.cancel_signal_)) {}
    Reservation& operator=(Reservation&&) = delete;
    // Releases the id unless the run was attached.
    ~Reservation();

    std::uint64_t generation() const { return generation_; }
    // Hands the id over to the started run: it is now removed by `finish` only.
    void attach(RunningSession run);

    // Whether the start was called off.
    bool cancelled() const { return cancel_.borrow(); }
    // Completes when the start is called off; takes nothing, so it can be raced against the start.
    asio::awaitable<void> cancellation() { return cancel_.ready(); }
    // Set when the start is called off; for blocking work of the start, which shares it.
    const std::shared_ptr<const os::StopSignal>& cancel_signal() const { return cancel_signal_; }

   private:
    RunTable* table_;
    std::string id_;
    std::uint64_t generation_;
    async::WatchReceiver<bool> cancel_;
    std::shared_ptr<const os::StopSignal> cancel_signal_;
  };

  // Refuses (none) when the id already has an entry: a run, or another start under way.
  std::optional<Reservation> reserve(std::string_view id);

  bool contains(std::string_view id) const;
  // The generation of the id's entry, if it has one.
  std::optional<std::uint64_t> generation(std::string_view id) const;
  std::vector<std::string> ids() const;

  // Calls off the start under way for the id, if there is one (an attached run is left alone).
  void cancel_start(std::string_view id);

  // Sends true on the run's stop channel. The run's generation when a receiver was still there;
  // none when the id has no attached run or nobody listens any more.
  std::optional<std::uint64_t> request_stop(std::string_view id);

  enum class InputResult { sent, not_running, closed };
  InputResult send_input(std::string_view id, std::string text);

  // Removes the entry when it is still the run `generation`'s and returns it; none when a newer
  // start holds the id, or nothing does.
  std::optional<RunningSession> finish(std::string_view id, std::uint64_t generation);

 private:
  struct Entry {
    std::uint64_t generation = 0;
    std::optional<RunningSession> run;              // empty while the start is under way
    async::WatchSender<bool> cancel;                // true calls the start off
    std::shared_ptr<os::StopSignal> cancel_signal;  // set together with `cancel`
  };
  void release(std::string_view id, std::uint64_t generation);
  void attach(std::string_view id, std::uint64_t generation, RunningSession run);

  mutable std::mutex m_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t last_generation_ = 0;
};

}  // namespace vellicor::supervisor
