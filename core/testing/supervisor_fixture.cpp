/*
 * Starts a supervisor over scripted adapters for a test and reads back what it did. A test calls
 * `start` or `start_with_project` before the other helpers, since the event receiver is made
 * there; `new_session` also needs the project and profile ids of `start_with_project`. Events pass
 * through one channel, and reading takes them out, so what one call to `events` or `statuses` has
 * seen is gone for the next.
 */
#include "core/testing/supervisor_fixture.h"

namespace vellicor::testing {

using records::event_channel;
using records::SessionRecord;
using records::SessionSpec;
using records::SupervisorEvent;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;

void SupervisorTest::start(std::vector<std::string> names) {
  // A copy, so `config_` keeps what the test put there. The data folder, `brain_mcp` and home set
  // below win over the test's values.
  SupervisorConfig config = config_;
  config.data_dir = data_;
  config.brain_mcp = "/usr/bin/false";
  config.home_override = root_ / "home";
  std::filesystem::create_directories(config.home_override);
  for (const auto& n : names) {
    auto a = std::make_shared<ScriptedAdapter>(n, n.starts_with("fake-"));
    // Fixture and supervisor share one adapter object, so a test can reach it after the config has
    // moved away.
    adapters_.push_back(a);
    config.adapters.push_back(a);
  }
  auto [tx, rx] = event_channel();
  events_.emplace(std::move(rx));
  auto made = Supervisor::create(std::move(config), std::move(tx), rt_.executor());
  ASSERT_TRUE(made.has_value()) << made.error();
  supervisor_ = *made;
}

std::vector<SupervisorEvent> SupervisorTest::events(std::chrono::milliseconds wait) {
  std::vector<SupervisorEvent> out;
  // One deadline for the whole call: with a wait of 200 ms and an event after 150, the next
  // receive gets 50, so a steady flow of events cannot stretch it.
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

std::vector<SupervisorEvent::Status> SupervisorTest::statuses(std::string_view id, std::chrono::milliseconds wait) {
  std::vector<SupervisorEvent::Status> out;
  for (const auto& e : events(wait))
    if (const auto* s = e.get_if<SupervisorEvent::Status>(); s && s->session_id == id) out.push_back(*s);
  return out;
}

void SupervisorTest::start_with_project(std::vector<std::string> names) {
  start(names);
  auto project = supervisor_->create_project("App", root_);
  ASSERT_TRUE(project.has_value()) << project.error().message();
  project_ = *project;
  for (const auto& n : names) profiles_[n] = supervisor_->add_profile(n, "me").value().id;
}

SessionRecord SupervisorTest::new_session(std::string name, bool use_worktree, std::string id) {
  SessionSpec spec;
  spec.id = std::move(id);
  spec.name = std::move(name);
  spec.provider = "claude";
  spec.project_id = "app";
  // Throws when the test started without a "claude" provider.
  spec.profile_id = profiles_.at("claude");
  spec.use_worktree = use_worktree;
  auto made = supervisor_->create_session(spec);
  // EXPECT, because ASSERT works only in functions that return void; after a failure the caller
  // gets an empty record.
  EXPECT_TRUE(made.has_value()) << made.error().message();
  return made.value_or(SessionRecord{});
}

SessionRecord SupervisorTest::record(std::string_view id) {
  for (const auto& s : supervisor_->sessions())
    if (s.spec.id == id) return s;
  ADD_FAILURE() << "no session " << id;
  return {};
}

}  // namespace vellicor::testing
