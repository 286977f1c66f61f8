/*
 * Checks the JSON forms of an approval and the strings for its enumerators. One sample serves both
 * JSON tests: as built it is pending with its optional fields absent, and the second test fills
 * them in, so the null and the value branches are both covered.
 */
#include "core/records/approval.h"

#include <gtest/gtest.h>

namespace vellicor::records {
namespace {

// Filled by position, so the list must follow the declared order of the fields. The five strings
// after the session id go into the nested requester, whose braces are left out; a field added
// there shifts what follows.
Approval sample() {
  ApprovalRequest r{
      "a1b2c3d4e5f6", "Fix login",   "claude",     "shop",       "Shop",     "Work", ApprovalKind::file_change,
      "Edit",         "/src/app.ts", std::nullopt, std::nullopt, "hook:1f0e"};
  return {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", r, ApprovalState::pending, 1700000000000, std::nullopt};
}

TEST(ApprovalJson, PendingApprovalIsFlatInDeclaredOrderWithNulls) {
  // Comparing the whole text pins key order, nulls and spacing at once.
  EXPECT_EQ(dump_compact(to_ordered_json(sample())),
            R"({"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","session_id":"a1b2c3d4e5f6","agent_name":"Fix login",)"
            R"("provider":"claude","project_id":"shop","project_name":"Shop","profile_label":"Work",)"
            R"("kind":"file_change","title":"Edit","action":"/src/app.ts","cwd":null,"reason":null,)"
            R"("provider_ref":"hook:1f0e","state":"pending","created_at":1700000000000,"resolved_at":null})");
}

TEST(ApprovalJson, GenericFormSortsTheSameSixteenKeys) {
  Approval a = sample();
  a.request.cwd = "/src";
  a.request.reason = "fix";
  a.state = ApprovalState::answered;
  a.resolved_at = 1700000000500;
  const Json j = to_json(a);
  EXPECT_EQ(j.size(), 16u);
  // First by alphabet, while "id" leads the ordered form.
  EXPECT_EQ(j.begin().key(), "action");
  EXPECT_EQ(j["state"], "answered") << "the JSON string, never the display name";
  EXPECT_EQ(j["cwd"], "/src");
  EXPECT_EQ(j["reason"], "fix");
  EXPECT_EQ(j["resolved_at"], 1700000000500);
  EXPECT_FALSE(j.contains("request"));
}

TEST(ApprovalNames, JsonStringsAndDisplayNames) {
  struct Case {
    ApprovalState state;
    const char* json;
    const char* display;
  };
  // A new state needs a row added by hand; the table is not derived from the enum.
  const Case cases[] = {
      {ApprovalState::pending, "pending", "Pending"}, {ApprovalState::approved, "approved", "Approved"},
      {ApprovalState::denied, "denied", "Denied"},    {ApprovalState::answered, "answered", "Answered"},
      {ApprovalState::expired, "expired", "Expired"}, {ApprovalState::withdrawn, "withdrawn", "Withdrawn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_of(c.state), c.json);
    EXPECT_EQ(display_name(c.state), c.display);
  }
  EXPECT_EQ(name_of(ApprovalKind::command), "command");
  EXPECT_EQ(name_of(ApprovalKind::file_change), "file_change");
  EXPECT_EQ(name_of(ApprovalKind::tool), "tool");
  EXPECT_EQ(name_of(ApprovalKind::question), "question");
}

}  // namespace
}  // namespace vellicor::records
