/*
 * Checks both halves of the event bridge: the exact JSON text `event_payload` writes for sample
 * events, and that `forward_events` passes events on in order and finishes. The first test is a
 * table of events and expected strings. The second runs the bridge as a task on a real runtime,
 * with a recording host standing in for the page.
 */
#include "app/shell/event_bridge.h"

#include <gtest/gtest.h>

#include "app/shell/test_recorders.h"
#include "core/async/runtime.h"
#include "core/testing/kit.h"

namespace vellicor::shell {
namespace {

// `cwd`, `reason` and `resolved_at` are left unset on purpose: the expected payload shows them as
// null, and the untouched state as "pending".
Approval sample_approval() {
  Approval a;
  a.id = "0f0e";
  a.request.session_id = "s1";
  a.request.agent_name = "Fixer";
  a.request.provider = "claude";
  a.request.project_id = "demo";
  a.request.project_name = "Demo";
  a.request.profile_label = "Work";
  a.request.kind = ApprovalKind::file_change;
  a.request.title = "Edit";
  a.request.action = "a.txt";
  a.request.provider_ref = "r1";
  a.created_at = 5;
  return a;
}

// The cases pair a value with its absence where a field is optional, such as a status detail of
// "exit code 2" and one of null. An output event's `total` is independent of the rows it carries:
// 7 with no rows, 4 with one. The approval case also shows that the request's fields are written
// flat, between `id` and `state`, not as a nested object.
TEST(EventBridge, PayloadsPutTheTypeFirstAndWriteAbsentValuesAsNull) {
  const struct {
    SupervisorEvent event;
    const char* payload;
  } cases[] = {
      {SupervisorEvent::Output{"s1", {}, 7}, R"({"type":"output","session_id":"s1","rows":[],"total":7})"},
      {SupervisorEvent::Output{"s1", {OutputEntry{3, 9, OutputKind::tool, "ls"}}, 4},
       R"({"type":"output","session_id":"s1","rows":[{"seq":3,"ts":9,"kind":"tool","text":"ls"}],"total":4})"},
      {SupervisorEvent::Status{"s1", SessionStatus::running, std::nullopt},
       R"({"type":"status","session_id":"s1","status":"running","detail":null})"},
      {SupervisorEvent::Status{"s1", SessionStatus::failed, "exit code 2"},
       R"({"type":"status","session_id":"s1","status":"failed","detail":"exit code 2"})"},
      {SupervisorEvent::BrainChanged{"demo"}, R"({"type":"brain_changed","project_id":"demo"})"},
      {SupervisorEvent::SessionRemoved{"s1"}, R"({"type":"session_removed","session_id":"s1"})"},
      {SupervisorEvent::Profile{"claude-1", ProfileStatus::checking()},
       R"({"type":"profile","profile_id":"claude-1","status":{"state":"checking"}})"},
      {SupervisorEvent::Profile{"claude-1", ProfileStatus::signed_in("oauth", std::nullopt)},
       R"({"type":"profile","profile_id":"claude-1","status":{"state":"signed_in","method":"oauth","account":null}})"},
      {SupervisorEvent::AgentNotice{"s1", "Fixer", "Demo", "waiting", std::nullopt},
       R"({"type":"agent_notice","session_id":"s1","agent_name":"Fixer","project_name":"Demo","kind":"waiting",)"
       R"("message":null})"},
      {SupervisorEvent::ApprovalUpdated{sample_approval()},
       R"({"type":"approval_updated","id":"0f0e","session_id":"s1","agent_name":"Fixer","provider":"claude",)"
       R"("project_id":"demo","project_name":"Demo","profile_label":"Work","kind":"file_change","title":"Edit",)"
       R"("action":"a.txt","cwd":null,"reason":null,"provider_ref":"r1","state":"pending","created_at":5,)"
       R"("resolved_at":null})"},
  };
  // Whole strings are compared, so a changed key order fails as surely as a changed value.
  for (const auto& c : cases) EXPECT_EQ(event_payload(c.event), c.payload);
}

// The bridge runs while the loop is still sending, so events may be forwarded both as they arrive
// and from a backlog.
TEST(EventBridge, ForwardsInOrderAndEndsWhenTheChannelCloses) {
  async::Runtime rt(2);
  auto host = std::make_shared<testing::RecordingHost>();
  auto [tx, rx] = event_channel();
  auto bridge = async::spawn(rt, forward_events(std::move(rx), host));
  for (int i = 0; i < 200; ++i) tx.send(SupervisorEvent::BrainChanged{std::to_string(i)});
  { auto gone = std::move(tx); }
  // The block above destroyed the sender, which closes the channel. Waiting for the task to finish
  // also ensures that the recording is complete before it is read.
  ASSERT_TRUE(vellicor::testing::eventually([&] { return bridge.is_finished(); }));
  const auto events = host->events();
  // Stops the test on a wrong count, because the loop below indexes up to 199.
  ASSERT_EQ(events.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(events[i].name, "vellicor");
    EXPECT_EQ(events[i].payload, R"({"type":"brain_changed","project_id":")" + std::to_string(i) + "\"}");
  }
}

}  // namespace
}  // namespace vellicor::shell
