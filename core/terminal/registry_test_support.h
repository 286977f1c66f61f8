#pragma once
// Collects what terminals report, for tests.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/terminal/types.h"

namespace vellicor::testing {

class TerminalEvents {
 public:
  TerminalEvents() : state_(std::make_shared<State>()) {}

  // The terminal's threads keep the state alive, so late events of a finished test are harmless.
  TerminalCallback callback() const {
    return [state = state_](TerminalEvent event) {
      {
        std::lock_guard lock(state->m);
        state->events.push_back(std::move(event));
      }
      state->cv.notify_all();
    };
  }

  // Everything the given opening printed so far.
  std::string output(std::uint64_t instance) const {
    std::lock_guard lock(state_->m);
    return output_locked(instance);
  }

  // Waits until the output of `instance` contains `needle`.
  bool wait_for_output(std::uint64_t instance, const std::string& needle,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, limit, [&] { return output_locked(instance).find(needle) != std::string::npos; });
  }

  std::optional<TerminalExit> wait_for_exit(std::uint64_t instance,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(state_->m);
    std::optional<TerminalExit> found;
    state_->cv.wait_for(lock, limit, [&] {
      found = exit_locked(instance);
      return found.has_value();
    });
    return found;
  }

  // The index in the event list of the exit of `instance`, and of the first output holding `needle`.
  std::optional<std::size_t> exit_index(std::uint64_t instance) const {
    std::lock_guard lock(state_->m);
    for (std::size_t i = 0; i < state_->events.size(); ++i) {
      if (const auto* e = std::get_if<TerminalExit>(&state_->events[i]); e && e->instance == instance) return i;
    }
    return std::nullopt;
  }
  std::optional<std::size_t> output_index(std::uint64_t instance, const std::string& needle) const {
    std::lock_guard lock(state_->m);
    for (std::size_t i = 0; i < state_->events.size(); ++i) {
      const auto* o = std::get_if<TerminalOutput>(&state_->events[i]);
      if (o && o->instance == instance && o->data.find(needle) != std::string::npos) return i;
    }
    return std::nullopt;
  }

 private:
  struct State {
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<TerminalEvent> events;
  };

  std::string output_locked(std::uint64_t instance) const {
    std::string out;
    for (const auto& e : state_->events) {
      if (const auto* o = std::get_if<TerminalOutput>(&e); o && o->instance == instance) out += o->data;
    }
    return out;
  }
  std::optional<TerminalExit> exit_locked(std::uint64_t instance) const {
    for (const auto& e : state_->events) {
      if (const auto* x = std::get_if<TerminalExit>(&e); x && x->instance == instance) return *x;
    }
    return std::nullopt;
  }

  std::shared_ptr<State> state_;
};

}  // namespace vellicor::testing
