#include "app/shell/delivery/delivery_pump.h"

#include <algorithm>
#include <vector>

namespace vellicor::shell {

DeliveryPump::DeliveryPump(Host& host, PumpLimits limits) : host_(host), limits_(limits) {}

void DeliveryPump::wake_locked(std::unique_lock<std::mutex>& lock) {
  if (scheduled_) return;
  scheduled_ = true;
  lock.unlock();
  host_.schedule_drain();
}

bool DeliveryPump::emit(std::string name, std::string payload_json) {
  std::unique_lock lock(m_);
  if (closed_) return false;
  slots_.emplace_back(EventDelivery{std::move(name), std::move(payload_json)});
  wake_locked(lock);
  return true;
}

bool DeliveryPump::reply(Reply reply) {
  std::unique_lock lock(m_);
  if (closed_) return false;
  slots_.emplace_back(std::move(reply));
  wake_locked(lock);
  return true;
}

bool DeliveryPump::send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) {
  std::unique_lock lock(m_);
  if (closed_) return false;
  if (bytes.empty()) return true;
  const Key key{page_load, channel};
  Channel& c = channels_[key];
  if (c.cut) return true;  // its view re-attaches and takes these from the scrollback
  if (c.waiting.size() + bytes.size() > limits_.backlog_bytes) {
    c.waiting = std::string();
    c.cut = true;
    c.notice = true;
  } else if (c.waiting.empty()) {
    c.waiting = std::move(bytes);
  } else {
    c.waiting.append(bytes);
  }
  if (!c.queued) {
    c.queued = true;
    slots_.emplace_back(key);
  }
  wake_locked(lock);
  return true;
}

void DeliveryPump::retire(std::uint64_t page_load, std::uint32_t channel) {
  std::lock_guard lock(m_);
  const auto it = channels_.find(Key{page_load, channel});
  if (it == channels_.end()) return;
  if (it->second.queued) {
    it->second.retired = true;
  } else {
    channels_.erase(it);
  }
}

// With m_ held: the channel's notice, or its next chunk, into `batch`; a channel with bytes left
// queues itself again, behind everything queued so far.
void DeliveryPump::take_channel(const Key& key, std::vector<Delivery>& batch) {
  const auto it = channels_.find(key);
  if (it == channels_.end()) return;
  Channel& c = it->second;
  c.queued = false;
  if (c.notice) {
    c.notice = false;
    batch.emplace_back(ChannelOverflow{key.first, key.second});
  } else if (!c.waiting.empty()) {
    const std::size_t n = std::min(c.waiting.size(), limits_.chunk_bytes);
    std::string chunk;
    if (n == c.waiting.size()) {
      chunk = std::exchange(c.waiting, std::string());
    } else {
      chunk.assign(c.waiting, 0, n);
      c.waiting.erase(0, n);
    }
    batch.emplace_back(ChannelDelivery{key.first, key.second, std::move(chunk)});
  }
  if (!c.waiting.empty()) {
    c.queued = true;
    slots_.emplace_back(key);
  } else if (c.retired || !c.cut) {
    channels_.erase(it);  // nothing left to remember (a cut channel is remembered until retired)
  }
}

void DeliveryPump::drain() {
  std::unique_lock lock(m_);
  scheduled_ = false;
  while (!slots_.empty()) {
    if (auto* reply = std::get_if<Reply>(&slots_.front())) {
      Reply r = std::move(*reply);
      slots_.pop_front();
      lock.unlock();
      r(true);
      lock.lock();
      continue;
    }
    if (in_flight_) return;  // the rest leaves when the page has finished that batch
    std::vector<Delivery> batch;
    // The run of deliveries up to the next reply, as it stands now; a channel queued again
    // while this batch is built goes into a later one.
    std::size_t run = 0;
    while (run < slots_.size() && !std::holds_alternative<Reply>(slots_[run])) ++run;
    for (std::size_t i = 0; i < run; ++i) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      if (auto* event = std::get_if<EventDelivery>(&slot)) {
        batch.emplace_back(std::move(*event));
      } else {
        take_channel(std::get<Key>(slot), batch);
      }
    }
    if (batch.empty()) continue;
    const std::uint64_t number = ++last_batch_;
    in_flight_ = number;
    lock.unlock();
    const bool started = host_.deliver(encode_delivery_batch(batch), number);
    lock.lock();
    if (!started && in_flight_ == number) in_flight_.reset();
  }
}

void DeliveryPump::finished(std::uint64_t batch) {
  {
    std::lock_guard lock(m_);
    if (in_flight_ != batch) return;  // from a page that was replaced
    in_flight_.reset();
  }
  drain();
}

void DeliveryPump::page_changed() {
  {
    std::lock_guard lock(m_);
    in_flight_.reset();
  }
  drain();
}

void DeliveryPump::close() {
  std::vector<Reply> dropped;
  {
    std::lock_guard lock(m_);
    closed_ = true;
    for (Slot& slot : slots_) {
      if (auto* r = std::get_if<Reply>(&slot)) dropped.push_back(std::move(*r));
    }
    slots_.clear();
    channels_.clear();
  }
  for (Reply& r : dropped) r(false);
}

}  // namespace vellicor::shell
