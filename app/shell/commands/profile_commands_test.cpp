/*
 * Runs the profile commands through the fixture and checks their answers, error texts and the
 * supervisor events they cause.
 */
#include "app/shell/commands/profile_commands.h"

#include <gtest/gtest.h>

#include "app/shell/testing/commands_fixture.h"

namespace vellicor::shell {

using records::ProfileStatus;
using records::SupervisorEvent;

namespace {

using ProfileCommands = testing::CommandsWithProjectTest;

TEST_F(ProfileCommands, ArgumentErrorsAreAnsweredByTheTask) {
  EXPECT_EQ(error("check_profile", Json::object()),
            "invalid args `id` for command `check_profile`: command check_profile missing required key id");
}

TEST_F(ProfileCommands, ChecksAnswerTheStateAfterTwoEvents) {
  // Discards events gathered so far, so the count below covers only the check.
  events();
  const Json state = ok("check_profile", Json{{"id", profile_}});
  EXPECT_EQ(state, Json::parse(R"({"account":null,"method":"oauth","state":"signed_in"})"));
  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], SupervisorEvent(SupervisorEvent::Profile{profile_, ProfileStatus::checking()}));
  EXPECT_EQ(error("check_profile", Json{{"id", "nope"}}), "profile nope not found");
  EXPECT_EQ(error("sign_in", Json{{"id", "nope"}}), "profile nope not found");
  // The adapter refuses the sign-out, so the command must end before its follow-up check, which
  // would have produced events.
  EXPECT_EQ(error("sign_out", Json{{"id", profile_}}), "not scripted");
  EXPECT_TRUE(events().empty()) << "a failed sign-out checks nothing";
}

}  // namespace
}  // namespace vellicor::shell
