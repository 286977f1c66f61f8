/*
 * Checks the event bridge from both ends: the exact payload text of sample events, and the
 * behaviour of the forwarding task when events run through a real channel. The two task tests
 * share a shape: the bridge is spawned on the receiving end with a recording host, events are
 * sent, the sender is destroyed so that the channel closes, and the host's records are compared
 * once the task has finished. Their expected payloads come from event_payload itself, so it is the
 * literal texts of the first test that pin the format, while the task tests pin order and
 * completeness.
 */
#include "app/shell/bridge/event_bridge.h"

#include <gtest/gtest.h>

#include "app/shell/brain_watcher.h"
#include "app/shell/commands/terminal_callback.h"
#include "app/shell/testing/recorders.h"
#include "core/async/runtime.h"
#include "core/testing/kit.h"

namespace vellicor::shell {

using records::Approval;
using records::ApprovalKind;
using records::ApprovalState;
using records::event_channel;
using records::OutputEntry;
using records::OutputKind;
using records::ProfileStatus;
using records::SessionStatus;
using records::SupervisorEvent;

namespace {

// A pending approval with its optional fields left unset: cwd, reason and resolved_at stay empty
// and the state keeps its default, which the expected payload shows as three nulls and "pending".
Approval sample_approval() {
  Approval a;
  a.id = "0f0e";
  a.request.session_id = "s1";
  a.request.requester.agent_name = "Fixer";
  a.request.requester.provider = "claude";
  a.request.requester.project_id = "demo";
  a.request.requester.project_name = "Demo";
  a.request.requester.profile_label = "Work";
  a.request.kind = ApprovalKind::file_change;
  a.request.title = "Edit";
  a.request.action = "a.txt";
  a.request.provider_ref = "r1";
  a.created_at = 5;
  return a;
}

// Fills in what the sample leaves unset, so that between the two approvals cwd, reason and
// resolved_at are each seen once as a value and once as null. The resolved_at of 1700000000000
// does not fit in 32 bits, so a narrowing on the way to the text would show.
Approval decided_approval() {
  Approval a = sample_approval();
  a.request.kind = ApprovalKind::command;
  a.request.title = "Run";
  a.request.action = "ls -la";
  a.request.cwd = "/home/you/src";
  a.request.reason = "look around";
  a.state = ApprovalState::approved;
  a.resolved_at = 1700000000000;
  return a;
}

// Whole strings are compared rather than parsed JSON, because the field order is part of what is
// checked. The total of an output event is carried as given and not counted from its rows: no rows
// go with 7, one row goes with 4. Inside the raw literals a backslash is a real character, so the
// quotes and the line break of the "finished" notice are expected as escapes.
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
      {SupervisorEvent::Profile{"p", ProfileStatus::unknown()},
       R"({"type":"profile","profile_id":"p","status":{"state":"unknown"}})"},
      {SupervisorEvent::Profile{"p", ProfileStatus::signed_out()},
       R"({"type":"profile","profile_id":"p","status":{"state":"signed_out"}})"},
      {SupervisorEvent::Profile{"p", ProfileStatus::signed_in("api_key", "me@example.com")},
       R"({"type":"profile","profile_id":"p","status":{"state":"signed_in","method":"api_key","account":"me@example.com"}})"},
      {SupervisorEvent::Profile{"p", ProfileStatus::unsupported("old")},
       R"({"type":"profile","profile_id":"p","status":{"state":"unsupported","reason":"old"}})"},
      {SupervisorEvent::Profile{"p", ProfileStatus::error("boom")},
       R"({"type":"profile","profile_id":"p","status":{"state":"error","message":"boom"}})"},
      {SupervisorEvent::AgentNotice{"s1", "Fixer", "Demo", "finished", "All \"done\"\n"},
       R"({"type":"agent_notice","session_id":"s1","agent_name":"Fixer","project_name":"Demo","kind":"finished",)"
       R"("message":"All \"done\"\n"})"},
      {SupervisorEvent::ApprovalAdded{decided_approval()},
       R"({"type":"approval_added","id":"0f0e","session_id":"s1","agent_name":"Fixer","provider":"claude",)"
       R"("project_id":"demo","project_name":"Demo","profile_label":"Work","kind":"command","title":"Run",)"
       R"("action":"ls -la","cwd":"/home/you/src","reason":"look around","provider_ref":"r1","state":"approved",)"
       R"("created_at":5,"resolved_at":1700000000000})"},
      {SupervisorEvent::ApprovalUpdated{sample_approval()},
       R"({"type":"approval_updated","id":"0f0e","session_id":"s1","agent_name":"Fixer","provider":"claude",)"
       R"("project_id":"demo","project_name":"Demo","profile_label":"Work","kind":"file_change","title":"Edit",)"
       R"("action":"a.txt","cwd":null,"reason":null,"provider_ref":"r1","state":"pending","created_at":5,)"
       R"("resolved_at":null})"},
  };
  // EXPECT rather than ASSERT, so that the remaining cases still run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(event_payload(c.event), c.payload);
}

// The two payloads of "vellicor" written outside the bridge are generic maps: keys sorted.
TEST(EventBridge, PayloadsOfTheOtherProducersComeWithSortedKeys) {
  // Sorted keys put code before id before type, so the type comes last here. An absent exit code
  // is written as null, which keeps it apart from a real exit code of 0 in the next line.
  EXPECT_EQ(term_exit_payload("shell-1", std::nullopt), R"({"code":null,"id":"shell-1","type":"term_exit"})");
  EXPECT_EQ(term_exit_payload("s1", 0), R"({"code":0,"id":"s1","type":"term_exit"})");
  EXPECT_EQ(term_exit_payload("signin-p", 130), R"({"code":130,"id":"signin-p","type":"term_exit"})");
  EXPECT_EQ(brain_changed_payload(), R"({"project_id":"*","type":"brain_changed"})");
}

// Each event has a payload that no other has: its index goes into the project id, the total or the
// session id. A lost, doubled or swapped event therefore shows at its position.
TEST(EventBridge, ForwardsAThousandEventsInOrderAndEndsWhenTheChannelCloses) {
  async::Runtime rt(2);
  auto host = std::make_shared<testing::RecordingHost>();
  auto [tx, rx] = event_channel();
  // The receiver moves into the task, which leaves tx as the one sender; the task can end once
  // that sender is gone and the channel is drained.
  auto bridge = async::spawn(rt, forward_events(std::move(rx), host));
  constexpr int kEvents = 1000;
  std::vector<SupervisorEvent> sent;
  for (int i = 0; i < kEvents; ++i) {
    const std::string n = std::to_string(i);
    // The remainder picks the kind, so event 3 is a BrainChanged for project "3", event 4 an
    // Output with total 4 and event 5 a SessionRemoved for session "5".
    switch (i % 3) {
      case 0: sent.push_back(SupervisorEvent{SupervisorEvent::BrainChanged{n}}); break;
      case 1: sent.push_back(SupervisorEvent{SupervisorEvent::Output{"s1", {}, static_cast<std::uint64_t>(i)}}); break;
      default: sent.push_back(SupervisorEvent{SupervisorEvent::SessionRemoved{n}}); break;
    }
  }
  // The sender is moved into the thread's function, so it is destroyed with it and the channel
  // closes. Captured by reference it would live until the end of the test, and the wait for the
  // bridge to finish would fail. The list of events may be captured by reference because the
  // thread is joined while the list still exists.
  std::thread sender([&, tx = std::move(tx)]() mutable {
    for (const auto& event : sent) tx.send(event);
  });
  sender.join();
  // The join only proves that everything was sent; the bridge may still be draining the channel.
  // Reading the host's events before the task has finished could give a shorter list.
  ASSERT_TRUE(vellicor::testing::eventually([&] { return bridge.is_finished(); }));
  const auto events = host->events();
  // Must hold before the loop, which uses the positions of one list to index the other.
  ASSERT_EQ(events.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(events[i].name, "vellicor");
    // Stops at the first difference, since a single lost event would shift all later ones and
    // repeat the failure for each.
    ASSERT_EQ(events[i].payload, event_payload(sent[i])) << "event " << i;
  }
}

// The notification is handed over before the page hears of the event; a notice with the window
// focused raises none, and no other kind ever does, yet every event is forwarded.
TEST(EventBridge, RaisesNotificationsBeforeForwardingTheirEvents) {
  async::Runtime rt(2);
  auto host = std::make_shared<testing::RecordingHost>();
  auto [tx, rx] = event_channel();
  auto bridge = async::spawn(rt, forward_events(std::move(rx), host));
  const SupervisorEvent added{SupervisorEvent::ApprovalAdded{sample_approval()}};
  const SupervisorEvent updated{SupervisorEvent::ApprovalUpdated{decided_approval()}};
  const SupervisorEvent notice{SupervisorEvent::AgentNotice{"s1", "Fixer", "Demo", "finished", std::nullopt}};
  const SupervisorEvent status{SupervisorEvent::Status{"s1", SessionStatus::idle, std::nullopt}};
  tx.send(added);
  tx.send(updated);
  tx.send(notice);
  tx.send(status);
  // Events are handled one at a time, so once the status payload is recorded the first notice is
  // already past its focus check. Setting the focus without this wait would race with the bridge
  // and could suppress the notification expected for that notice.
  ASSERT_TRUE(host->wait_for_event(R"("type":"status")"));
  host->set_focus(true);
  tx.send(notice);
  { auto gone = std::move(tx); }
  // The block above moves the sender into a local that dies at the closing brace, which closes the
  // channel behind the second notice. Without it the bridge would go on waiting for events and
  // this wait would fail.
  ASSERT_TRUE(vellicor::testing::eventually([&] { return bridge.is_finished(); }));
  // Notifications and events are recorded in one trail, which is what makes their relative order
  // visible; separate lists could not show it. The same notice appears twice: first with its
  // notification, then, with the window focused, as an event alone. The "attention" entry belongs
  // to the new approval and has no counterpart for the notice.
  const std::vector<std::string> expected = {
      "attention",
      "notification Fixer needs you · Demo",
      "event " + event_payload(added),
      "event " + event_payload(updated),
      "notification Fixer finished · Demo",
      "event " + event_payload(notice),
      "event " + event_payload(status),
      "event " + event_payload(notice),
  };
  EXPECT_EQ(host->trail(), expected);
}

}  // namespace
}  // namespace vellicor::shell
