/*
 * Sends events through a real channel and reads them back at once, to fix their order, the silent
 * drop when nobody can receive them, and the tag of each variant. A last test covers the text of a
 * wrapped system error.
 */
#include "core/records/event.h"

#include <gtest/gtest.h>

#include "core/records/core_error.h"

namespace vellicor::records {
namespace {

TEST(SendEvent, DeliversInOrder) {
  auto [tx, rx] = event_channel();
  const std::optional<EventSender> sender(tx);
  send_event(sender, SupervisorEvent::BrainChanged{"shop"});
  send_event(sender, SupervisorEvent::SessionRemoved{"s1"});
  auto first = rx.try_recv();
  auto second = rx.try_recv();
  // Both reads must have given a value before the lines below dereference them; ASSERT_TRUE leaves
  // the test otherwise.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, SupervisorEvent(SupervisorEvent::BrainChanged{"shop"}));
  EXPECT_EQ(second->type(), "session_removed");
}

TEST(SendEvent, DroppedWithoutSenderOrOnceTheReaderCloses) {
  send_event(std::nullopt, SupervisorEvent::BrainChanged{"shop"});
  auto [tx, rx] = event_channel();
  // Closing comes before the send, so the event must not be queued: the later try_recv gives
  // nullopt instead of the "shop" event.
  rx.close();
  send_event(std::optional<EventSender>(tx), SupervisorEvent::BrainChanged{"shop"});
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(SupervisorEventType, TagsOfEveryVariant) {
  const std::pair<SupervisorEvent, const char*> cases[] = {
      {SupervisorEvent::Output{}, "output"},
      {SupervisorEvent::Status{}, "status"},
      {SupervisorEvent::ApprovalAdded{}, "approval_added"},
      {SupervisorEvent::ApprovalUpdated{}, "approval_updated"},
      {SupervisorEvent::BrainChanged{}, "brain_changed"},
      {SupervisorEvent::SessionRemoved{}, "session_removed"},
      {SupervisorEvent::Profile{}, "profile"},
      {SupervisorEvent::AgentNotice{}, "agent_notice"},
  };
  for (const auto& [event, tag] : cases) EXPECT_EQ(event.type(), tag);
}

TEST(CoreErrorText, WrappedErrorShowsOnlyItsOwnText) {
  // The expected text is the system's own wording for this code, with no prefix added by the
  // wrapping.
  EXPECT_EQ(CoreError::other(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
            "No such file or directory");
}

}  // namespace
}  // namespace vellicor::records
