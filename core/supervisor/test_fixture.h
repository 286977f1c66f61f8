#pragma once
// A supervisor over a fresh data folder, with its events collected.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "core/async/runtime.h"
#include "core/async/test_support.h"
#include "core/base/ids.h"
#include "core/supervisor/supervisor.h"
#include "core/supervisor/test_adapter.h"

namespace vellicor::testing {

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("vellicor-sup-" + new_session_id());
    data_ = root_ / "data";
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    supervisor_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Builds the supervisor with the scripted providers named in `names` ("fake-" ones simulated).
  void start(std::vector<std::string> names = {"claude", "codex"}) {
    SupervisorConfig config;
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

  template <typename T>
  auto run(asio::awaitable<T> task) {
    return async::testing::block_on(rt_, std::move(task));
  }

  async::Runtime rt_{2};
  std::filesystem::path root_;
  std::filesystem::path data_;
  std::vector<std::shared_ptr<ScriptedAdapter>> adapters_;
  std::optional<EventReceiver> events_;
  std::shared_ptr<Supervisor> supervisor_;
};

}  // namespace vellicor::testing
