// A simulated Codex session run by the supervisor: sign-in check, start, an approval, stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/adapters/codex/test_support.h"
#include "core/adapters/providers.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::codex {

using records::Approval;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalState;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;

namespace {

using namespace std::chrono_literals;
using adapters::CodexAdapter;

TEST(CodexSupervisedSession, StartsAsksAndStops) {
  async::Runtime rt(2);
  testing::ScratchDir dir;
  ScopedEnv account("VELLICOR_FAKE_CODEX_ACCOUNT", R"({"planType":"plus","type":"chatgpt"})");
  ScopedEnv pid_file("VELLICOR_FAKE_CODEX_PID_FILE", (dir / "fake.pid").string());
  SupervisorConfig config;
  config.data_dir = dir / "data";
  config.brain_mcp = "/usr/bin/false";
  config.adapters = {CodexAdapter::create_fake(fake_codex_program())};
  config.home_override = dir / "home";
  std::filesystem::create_directories(config.home_override);
  auto made = Supervisor::create(std::move(config), std::nullopt, rt.executor());
  ASSERT_TRUE(made) << made.error();
  const std::shared_ptr<Supervisor> supervisor = *made;

  auto project = supervisor->create_project("App", dir.path());
  ASSERT_TRUE(project) << project.error().message();
  auto profile = supervisor->add_profile("fake-codex", "me");
  ASSERT_TRUE(profile) << profile.error().message();
  SessionSpec spec;
  spec.name = "Ada";
  spec.provider = "fake-codex";
  spec.project_id = project->id;
  spec.profile_id = profile->id;
  spec.initial_prompt = "hello";
  auto session = supervisor->create_session(spec);
  ASSERT_TRUE(session) << session.error().message();
  const std::string id = session->spec.id;

  auto started = testing::block_on(rt, supervisor->start_session(id));
  ASSERT_TRUE(started && *started) << (started && !*started ? started->error().message() : "task failed");

  // The built-in turn asks to run a command first.
  auto pending = [&]() -> std::optional<Approval> {
    for (auto& a : supervisor->approvals()->list()) {
      if (a.request.session_id == id && a.state == ApprovalState::pending) return a;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return pending().has_value(); }, 10s));
  const Approval command = *pending();
  EXPECT_EQ(command.request.kind, ApprovalKind::command);
  EXPECT_EQ(command.request.provider, "fake-codex");
  EXPECT_EQ(command.request.project_name, "App");
  EXPECT_EQ(command.request.profile_label, "me");
  ASSERT_TRUE(supervisor->approvals()->resolve(command.id, ApprovalDecision::approve()));
  ASSERT_TRUE(eventually(
      [&] {
        auto next = pending();
        return next && next->request.kind == ApprovalKind::file_change;
      },
      10s));

  const auto rows = supervisor->output()->read(id, 0, 100).rows;
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.front().text.starts_with("Simulated: Codex (FAKE) thread started in ")) << rows.front().text;

  auto stopped = testing::block_on(rt, supervisor->stop_session(id));
  ASSERT_TRUE(stopped && *stopped);
  EXPECT_FALSE(pending().has_value());  // the waiting file change expired with the run
  std::ifstream in(dir / "fake.pid");
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
  const auto records = supervisor->sessions();
  const auto record = std::ranges::find_if(records, [&](const SessionRecord& r) { return r.spec.id == id; });
  ASSERT_NE(record, records.end());
  EXPECT_EQ(record->status, SessionStatus::stopped);
  testing::block_on(rt, supervisor->shutdown());
}

}  // namespace
}  // namespace vellicor::codex
