#pragma once
// Test-only: a supervisor over a fresh data folder with scripted providers, its events collected;
// for the supervisor's tests and for those of the layers above it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/async/runtime.h"
#include "core/supervisor/supervisor.h"
#include "core/testing/block_on.h"
#include "core/testing/kit.h"
#include "core/testing/scripted_adapter.h"

namespace vellicor::testing {

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace();
    root_ = scratch_->path();
    data_ = root_ / "data";
  }
  void TearDown() override {
    // The terminals' threads hand exits to the runtime, which ends with the test.
    if (supervisor_) supervisor_->terminals().close_all();
    supervisor_.reset();
    adapters_.clear();
    profiles_.clear();
    events_.reset();
    scratch_.reset();
  }

  // Builds the supervisor with the scripted providers named in `names` ("fake-" ones simulated).
  void start(std::vector<std::string> names = {"claude", "codex"});

  // Events that arrive within `wait`, skipping Output events.
  std::vector<records::SupervisorEvent> events(std::chrono::milliseconds wait = std::chrono::milliseconds(200));

  // Status events of one session, in order, among what arrives within `wait`.
  std::vector<records::SupervisorEvent::Status> statuses(
      std::string_view id, std::chrono::milliseconds wait = std::chrono::milliseconds(200));

  // A project "App" (a repository with one commit under the scratch folder), a profile "me" of
  // every provider, and a supervisor over them.
  void start_with_project(std::vector<std::string> names = {"claude", "codex"});

  // A new session of the claude provider in project "app".
  records::SessionRecord new_session(std::string name = "Fix the bug", bool use_worktree = false, std::string id = "");

  records::SessionRecord record(std::string_view id);

  // The provider named first in `start` (claude, unless a test names others).
  ScriptedAdapter& claude() { return *adapters_.at(0); }

  template <typename T>
  auto run(asio::awaitable<T> task) {
    return block_on(rt_, std::move(task));
  }

  // What `start` builds on; tests may change it first.
  supervisor::SupervisorConfig config_;
  async::Runtime rt_{2};
  std::optional<ScratchDir> scratch_;
  std::filesystem::path root_;
  std::filesystem::path data_;
  std::vector<std::shared_ptr<ScriptedAdapter>> adapters_;
  std::optional<records::EventReceiver> events_;
  std::shared_ptr<supervisor::Supervisor> supervisor_;
  brain::Project project_;
  std::map<std::string, std::string> profiles_;  // provider → profile id
};

// Collects a terminal's output and exit. The callback shares what it records, so a report that
// arrives after the test let go of the recorder lands nowhere harmful.
class TerminalRecorder {
 public:
  terminal::TerminalCallback callback() {
    return [s = state_](terminal::TerminalEvent e) {
      std::lock_guard lock(s->m);
      if (auto* out = std::get_if<terminal::TerminalOutput>(&e)) s->output += out->data;
      if (auto* ex = std::get_if<terminal::TerminalExit>(&e)) s->exit = *ex;
      s->cv.notify_all();
    };
  }
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, limit, [&] { return state_->output.find(text) != std::string::npos; });
  }
  bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, limit, [&] { return state_->exit.has_value(); });
  }
  std::string output() const {
    std::lock_guard lock(state_->m);
    return state_->output;
  }
  std::optional<terminal::TerminalExit> exit() const {
    std::lock_guard lock(state_->m);
    return state_->exit;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::string output;
    std::optional<terminal::TerminalExit> exit;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vellicor::testing
