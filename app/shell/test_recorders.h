/*
 * Lets a test make a command call and wait for an answer that may come from another thread.
 * make_call gives the call a responder that shares the test's AnswerBox, so the answer outlives
 * the call and its responder. The box's mutex guards its fields, and its condition variable wakes
 * the waiting test.
 */
#pragma once
// Test doubles for the command layer: a responder that records its one answer, and channel and
// event sinks that record what they were given.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/shell/app_events.h"
#include "app/shell/ipc_types.h"
#include "app/shell/output_channel.h"

namespace vellicor::shell::testing {

struct AnswerBox {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Answer> answer;
  std::thread::id thread;
  // Counts every answer, so a test can notice a second one, which would overwrite the first.
  int count = 0;

  int answers() {
    std::lock_guard lock(m);
    return count;
  }

  // Returns at once if the answer is already there, and nothing if the timeout passes without one.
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

}  // namespace vellicor::shell::testing
