#pragma once
// A supervisor over a fresh data folder, with its events collected.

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
#include "core/supervisor/test_adapter.h"
#include "core/testing/block_on.h"
#include "core/testing/kit.h"

namespace vellicor::testing {

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace();
    root_ = scratch_->path();
    data_ = root_ / "data";
  }
  void TearDown() override {
    supervisor_.reset();
    adapters_.clear();
    profiles_.clear();
    events_.reset();
    scratch_.reset();
  }

  // Builds the supervisor with the scripted providers named in `names` ("fake-" ones simulated).
  void start(std::vector<std::string> names = {"claude", "codex"}) {
    SupervisorConfig config = config_;
    config.data_dir = data_;
    config.brain_mcp = "/usr/bin/false";
    config.home_override = root_ / "home";
    std::filesystem::create_directories(config.home_override);
    for (const auto& n : names) {
      auto a = std::make_shared<ScriptedAdapter>(n, n.starts_with("fake-"));
      adapters_.push_back(a);
      config.adapters.push_back(a);
    }
    auto [tx, rx] = event_channel();
    events_.emplace(std::move(rx));
    auto made = Supervisor::create(std::move(config), std::move(tx), rt_.executor());
    ASSERT_TRUE(made.has_value()) << made.error();
    supervisor_ = *made;
  }

  // Events that arrive within `wait`, skipping Output events.
  std::vector<SupervisorEvent> events(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
    std::vector<SupervisorEvent> out;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      auto e = events_->recv_for(left);
      if (!e) break;
      if (!e->get_if<SupervisorEvent::Output>()) out.push_back(std::move(*e));
    }
    return out;
  }

  // Status events of one session, in order, among what arrives within `wait`.
  std::vector<SupervisorEvent::Status> statuses(std::string_view id,
                                                std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
    std::vector<SupervisorEvent::Status> out;
    for (const auto& e : events(wait))
      if (const auto* s = e.get_if<SupervisorEvent::Status>(); s && s->session_id == id) out.push_back(*s);
    return out;
  }

  // A project "App" (a repository with one commit under the scratch folder), a profile "me" of
  // every provider, and a supervisor over them.
  void start_with_project(std::vector<std::string> names = {"claude", "codex"}) {
    start(names);
    auto project = supervisor_->create_project("App", root_);
    ASSERT_TRUE(project.has_value()) << project.error().text();
    project_ = *project;
    for (const auto& n : names) profiles_[n] = supervisor_->add_profile(n, "me").value().id;
  }

  // A new session of the claude provider in project "app".
  SessionRecord new_session(std::string name = "Fix the bug", bool use_worktree = false, std::string id = "") {
    SessionSpec spec;
    spec.id = std::move(id);
    spec.name = std::move(name);
    spec.provider = "claude";
    spec.project_id = "app";
    spec.profile_id = profiles_.at("claude");
    spec.use_worktree = use_worktree;
    auto made = supervisor_->create_session(spec);
    EXPECT_TRUE(made.has_value()) << made.error().text();
    return made.value_or(SessionRecord{});
  }

  SessionRecord record(std::string_view id) {
    for (const auto& s : supervisor_->sessions())
      if (s.spec.id == id) return s;
    ADD_FAILURE() << "no session " << id;
    return {};
  }

  template <typename T>
  auto run(asio::awaitable<T> task) {
    return block_on(rt_, std::move(task));
  }

  // What `start` builds on; tests may change it first.
  SupervisorConfig config_;
  async::Runtime rt_{2};
  std::optional<ScratchDir> scratch_;
  std::filesystem::path root_;
  std::filesystem::path data_;
  std::vector<std::shared_ptr<ScriptedAdapter>> adapters_;
  std::optional<EventReceiver> events_;
  std::shared_ptr<Supervisor> supervisor_;
  brain::Project project_;
  std::map<std::string, std::string> profiles_;  // provider → profile id
};

// Collects a terminal's output and exit. The callback shares what it records, so a report that
// arrives after the test let go of the recorder lands nowhere harmful.
class TerminalRecorder {
 public:
  TerminalCallback callback() {
    return [s = state_](TerminalEvent e) {
      std::lock_guard lock(s->m);
      if (auto* out = std::get_if<TerminalOutput>(&e)) s->output += out->data;
      if (auto* ex = std::get_if<TerminalExit>(&e)) s->exit = *ex;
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
  std::optional<TerminalExit> exit() const {
    std::lock_guard lock(state_->m);
    return state_->exit;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::string output;
    std::optional<TerminalExit> exit;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vellicor::testing
