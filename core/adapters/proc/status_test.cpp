/*
 * Sends reports through a real channel, then once more after its receiver is gone, which must do
 * no harm.
 */
#include "core/adapters/proc/status.h"

#include <gtest/gtest.h>

namespace vellicor::proc {

using records::SessionStatus;

namespace {

TEST(ReportStatus, SendsOneUpdateAndIgnoresAGoneSupervisor) {
  auto [tx, rx] = async::unbounded_channel<StatusUpdate>();
  const std::string id = "abc123";
  report_status(id, tx, SessionStatus::running, std::nullopt);
  report_status(id, tx, SessionStatus::idle, "waiting");
  // `tx` converts to a `StatusSender` of run 0, which matches the default run here.
  EXPECT_EQ(rx.try_recv(), (StatusUpdate{"abc123", SessionStatus::running, std::nullopt}));
  EXPECT_EQ(rx.try_recv(), (StatusUpdate{"abc123", SessionStatus::idle, "waiting"}));
  { auto gone = std::move(rx); }
  report_status(id, tx, SessionStatus::idle, std::nullopt);  // nobody listens: dropped
}

}  // namespace
}  // namespace vellicor::proc
