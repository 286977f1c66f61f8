#pragma once
// Test doubles for the command layer: a responder that records its one answer, and channel and
// event sinks that record what they were given.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <functional>
#include <map>
#include <string>

#include "app/shell/bridge/host_services.h"
#include "app/shell/wire/ipc_types.h"

namespace vellicor::shell::testing {

struct AnswerBox {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Answer> answer;
  std::thread::id thread;
  int count = 0;

  int answers() {
    std::lock_guard lock(m);
    return count;
  }

  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m);
    cv.wait_for(lock, timeout, [&] { return answer.has_value(); });
    return answer;
  }
};

class RecordingResponder : public Responder {
 public:
  explicit RecordingResponder(std::shared_ptr<AnswerBox> box) : box_(std::move(box)) {}
  void answer(Answer a) override {
    std::lock_guard lock(box_->m);
    box_->answer = std::move(a);
    box_->thread = std::this_thread::get_id();
    ++box_->count;
    box_->cv.notify_all();
  }

 private:
  std::shared_ptr<AnswerBox> box_;
};

inline Call make_call(std::string name, Payload payload, const std::shared_ptr<AnswerBox>& box) {
  Call call;
  call.name = std::move(name);
  call.payload = std::move(payload);
  call.responder = std::make_unique<RecordingResponder>(box);
  return call;
}

// The desktop host's services, recorded: events, channel messages and notifications as they
// arrive, picker requests answered with null at once, and a clipboard and a primary selection that
// answer reads at once. `trail` lists the events, attention requests and notifications in one order.
class RecordingHost : public HostServices {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  bool emit(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(m_);
    trail_.push_back("event " + payload_json);
    events_.push_back({std::string(name), std::move(payload_json)});
    cv_.notify_all();
    return true;
  }
  bool send(std::uint64_t, std::uint32_t channel, std::string bytes) override {
    std::lock_guard lock(m_);
    channels_[channel] += bytes;
    cv_.notify_all();
    return true;
  }
  void open_dialog(const DialogOpenOptions&, std::unique_ptr<Responder> responder) override {
    {
      std::lock_guard lock(m_);
      ++dialogs_;
    }
    responder->answer(Answer::null());
  }

  bool window_has_focus() override { return focused_.load(); }
  void request_attention() override {
    std::lock_guard lock(m_);
    trail_.push_back("attention");
  }
  void show_notification(const DesktopNotification& notification) override {
    std::lock_guard lock(m_);
    trail_.push_back("notification " + notification.title);
    notifications_.push_back(notification);
  }

  void read_text(Selection which, std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> text;
    {
      std::lock_guard lock(m_);
      if (auto held = selections_.find(which); held != selections_.end()) text = held->second;
    }
    done(std::move(text));
  }
  void write_text(Selection which, const std::string& text) override {
    std::lock_guard lock(m_);
    selections_[which] = text;
  }
  // What `which` holds; nothing before a write.
  std::optional<std::string> held_text(Selection which) {
    std::lock_guard lock(m_);
    auto held = selections_.find(which);
    return held == selections_.end() ? std::nullopt : std::optional<std::string>(held->second);
  }

  void set_focus(bool focused) { focused_ = focused; }
  std::vector<DesktopNotification> notifications() {
    std::lock_guard lock(m_);
    return notifications_;
  }
  std::vector<std::string> trail() {
    std::lock_guard lock(m_);
    return trail_;
  }

  std::vector<Event> events() {
    std::lock_guard lock(m_);
    return events_;
  }
  // Everything sent on channel `id` so far, in order.
  std::string channel(std::uint32_t id) {
    std::lock_guard lock(m_);
    return channels_[id];
  }
  int dialogs() {
    std::lock_guard lock(m_);
    return dialogs_;
  }

  // Waits until an event's payload contains `text`.
  bool wait_for_event(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_) {
        if (e.payload.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Waits until channel `id` has carried `text`.
  bool wait_for_channel(std::uint32_t id, std::string_view text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return channels_[id].find(text) != std::string::npos; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<DesktopNotification> notifications_;
  std::vector<std::string> trail_;
  std::atomic<bool> focused_ = false;
  std::map<std::uint32_t, std::string> channels_;
  int dialogs_ = 0;
  std::map<Selection, std::string> selections_;
};

}  // namespace vellicor::shell::testing
