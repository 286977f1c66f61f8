#pragma once
// The road of everything that goes back to the page: command replies, application events and
// output-channel messages. Any thread pushes; the main thread drains; nobody waits for the main
// thread.
//
// The page is handed at most one batch at a time (one script run): the next batch leaves when the
// page has finished the last one, which it does once its readers are ready for more. A page that
// cannot keep up therefore never has scripts piling up in it; what it has not taken yet waits here.
// Events keep their order. Output bytes wait per channel and go as one chunk per channel per batch
// (at most `chunk_bytes`). A channel whose waiting bytes pass `backlog_bytes` loses them, and every
// later byte until the channel is retired, and the page is told so (an overflow notice), so its view
// re-attaches to the terminal's scrollback: it shows the end of the output instead of falling
// behind, and memory stays bounded. Replies go through their own road (the web view's message
// reply), in queue order with the rest, without waiting for a batch in flight.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/shell/wire/ipc_message.h"

namespace vellicor::shell {

struct PumpLimits {
  std::size_t chunk_bytes = 128 * 1024;
  std::size_t backlog_bytes = 1024 * 1024;
};

class DeliveryPump {
 public:
  // What the desktop host does for the pump.
  class Host {
   public:
    virtual ~Host() = default;
    // Any thread: have `drain` run on the main thread soon.
    virtual void schedule_drain() = 0;
    // Main thread: hands `batch_json` (see encode_delivery_batch) to the page's deliver function.
    // True when that was started: `finished(batch)` then follows on the main thread once the page
    // has settled it (or the run failed). False when there is no page to hand it to.
    virtual bool deliver(const std::string& batch_json, std::uint64_t batch) = 0;
  };

  // One reply: called once on the main thread, with true to hand it to the page, false to drop it
  // (the window is gone).
  using Reply = std::function<void(bool deliver)>;

  explicit DeliveryPump(Host& host, PumpLimits limits = {});

  // Any thread. False once the pump is closed.
  bool emit(std::string name, std::string payload_json);
  bool send(std::uint64_t page_load, std::uint32_t channel, std::string bytes);
  bool reply(Reply reply);
  // Any thread: no view reads this channel any more. Bytes still waiting are delivered; after
  // that the channel is forgotten (an overflowed channel starts taking bytes again).
  void retire(std::uint64_t page_load, std::uint32_t channel);

  // Main thread.
  void drain();
  void finished(std::uint64_t batch);
  // The page was replaced: the batch in flight will never be settled.
  void page_changed();
  // Refuses further pushes; drops the replies still queued (calling them with false).
  void close();

 private:
  using Key = std::pair<std::uint64_t, std::uint32_t>;  // page load, channel
  struct Channel {
    std::string waiting;
    bool queued = false;   // a slot for it is in `slots_`
    bool cut = false;      // overflowed: later bytes are dropped until retired
    bool notice = false;   // the overflow notice is still to be sent
    bool retired = false;  // forget it once nothing waits
  };
  using Slot = std::variant<EventDelivery, Reply, Key>;

  void wake_locked(std::unique_lock<std::mutex>& lock);
  void take_channel(const Key& key, std::vector<Delivery>& batch);

  Host& host_;
  const PumpLimits limits_;
  std::mutex m_;
  std::deque<Slot> slots_;                  // guarded by m_
  std::map<Key, Channel> channels_;         // guarded by m_
  bool scheduled_ = false;                  // guarded by m_
  bool closed_ = false;                     // guarded by m_
  std::optional<std::uint64_t> in_flight_;  // guarded by m_
  std::uint64_t last_batch_ = 0;            // guarded by m_
};

}  // namespace vellicor::shell
