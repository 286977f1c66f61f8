// The commands that run as tasks on the runtime (profile checks and sign-in, session runs and
// deletions, project deletion, the agent terminal): their argument errors, answers and channels.

#include <gtest/gtest.h>

#include "app/shell/commands/test_commands_fixture.h"

namespace vellicor::shell {

using records::ProfileStatus;
using records::SupervisorEvent;

namespace {

// Each test starts from one project and one profile. The project answers to the id "app", which
// the default of `new_session` and the deletion test both use; the profile's id is read from the
// answer to `add_profile`.
class TaskCommands : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    start_commands();
    ok("add_project", Json{{"name", "App"}, {"path", make_repo("app").string()}});
    profile_ = ok("add_profile", Json{{"provider", "claude"}, {"label", "me"}})["id"];
  }

  // Creates a session without launching it and returns the id from the answer, since the spec
  // sends an empty one. It asks for no worktree, which is why the deletions below can pass false
  // for removing one.
  std::string new_session(const std::string& project = "app") {
    const Json spec = {{"id", ""},
                       {"name", "Fix"},
                       {"provider", "claude"},
                       {"project_id", project},
                       {"profile_id", profile_},
                       {"branch", ""},
                       {"use_worktree", false}};
    return ok("create_session", Json{{"spec", spec}})["id"];
  }

  std::string profile_;
};

// Covers a missing key, a value of the wrong JSON type and a payload that is no object. The string
// "true" is not converted to a boolean, and the bad argument is reported although no session "x"
// exists either.
TEST_F(TaskCommands, ArgumentErrorsAreAnsweredByTheTask) {
  EXPECT_EQ(error("check_profile", Json::object()),
            "invalid args `id` for command `check_profile`: command check_profile missing required key id");
  EXPECT_EQ(error("delete_session", Json{{"id", "x"}, {"removeWorktree", "true"}}),
            "invalid args `removeWorktree` for command `delete_session`: invalid type: string \"true\", expected a "
            "boolean");
  EXPECT_EQ(error("stop", BytesPayload{"x"}),
            "invalid args `id` for command `stop`: command stop expected a value for key id but the IPC call used a "
            "bytes payload");
}

TEST_F(TaskCommands, ProfileChecksAnswerTheStateAfterTwoEvents) {
  // Reading the events also empties them, so this drops what the setup caused and the count of two
  // below belongs to the check alone.
  events();
  const Json state = ok("check_profile", Json{{"id", profile_}});
  EXPECT_EQ(state, Json::parse(R"({"account":null,"method":"oauth","state":"signed_in"})"));
  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], SupervisorEvent(SupervisorEvent::Profile{profile_, ProfileStatus::checking()}));
  EXPECT_EQ(error("check_profile", Json{{"id", "nope"}}), "profile nope not found");
  EXPECT_EQ(error("sign_in", Json{{"id", "nope"}}), "profile nope not found");
  EXPECT_EQ(error("sign_out", Json{{"id", profile_}}), "not scripted");
  // The two events of the successful check were taken above, so anything found here would come
  // from the failed calls.
  EXPECT_TRUE(events().empty()) << "a failed sign-out checks nothing";
}

TEST_F(TaskCommands, SessionRunsAnswerTheSupervisorsErrors) {
  EXPECT_EQ(error("launch", Json{{"id", "nope"}}), "session not found");
  EXPECT_EQ(error("restart", Json{{"id", "nope"}}), "session not found");
  const std::string id = new_session();
  // The session exists but was never launched, so the answer differs from the one for an unknown
  // id.
  EXPECT_EQ(error("stop", Json{{"id", id}}), "session is not running");
  EXPECT_EQ(error("delete_session", Json{{"id", "nope"}, {"removeWorktree", false}}), "no such agent");
}

TEST_F(TaskCommands, DeletingASessionDropsItsChannel) {
  const std::string id = new_session();
  // The entry is put into the map by hand because this session never opened a terminal; the
  // deletion has to find it by the session's id.
  state_->terminal_channels->insert(id, OutputChannel(host_, 0, 1));
  EXPECT_EQ(call("delete_session", Json{{"id", id}, {"removeWorktree", false}}).body, "null");
  EXPECT_FALSE(state_->terminal_channels->contains(id));
  EXPECT_TRUE(ok("snapshot")["sessions"].empty());
}

TEST_F(TaskCommands, DeletingAProjectDropsOnlyItsSessionsChannels) {
  ok("add_project", Json{{"name", "Other"}, {"path", make_repo("other").string()}});
  const std::string mine = new_session();
  const std::string theirs = new_session("other");
  // One id belongs to the project being deleted, one to another project's session, and the last
  // two to no session at all. Only the first may lose its channel.
  for (const auto& id : {mine, theirs, std::string("shell-1"), std::string("signin-x")}) {
    state_->terminal_channels->insert(id, OutputChannel(host_, 0, 1));
  }
  EXPECT_EQ(error("delete_project", Json{{"id", "nope"}, {"removeWorktrees", false}}), "no such project");
  EXPECT_EQ(ok("delete_project", Json{{"id", "app"}, {"removeWorktrees", false}}), Json::array());
  EXPECT_FALSE(state_->terminal_channels->contains(mine));
  for (const auto& id : {theirs, std::string("shell-1"), std::string("signin-x")}) {
    EXPECT_TRUE(state_->terminal_channels->contains(id)) << id;
  }
  const Json snapshot = ok("snapshot");
  // The size is asserted before indexing, because reading past the end of a const JSON array is
  // undefined.
  ASSERT_EQ(snapshot["sessions"].size(), 1u);
  EXPECT_EQ(snapshot["sessions"][0]["id"], theirs);
  ASSERT_EQ(snapshot["projects"].size(), 1u);
  EXPECT_EQ(snapshot["projects"][0]["id"], "other");
}

TEST_F(TaskCommands, AFailedAgentTerminalLeavesNoChannel) {
  const Json args = {{"id", "nope"}, {"cols", 80}, {"rows", 24}, {"onData", channel(1)}};
  EXPECT_EQ(error("term_open_agent", args), "session not found");
  EXPECT_FALSE(state_->terminal_channels->contains("nope"));
  const std::string id = new_session();
  Json open = args;
  open["id"] = id;
  // Only a non-empty error is required here. What matters is that the channel registered before
  // the supervisor refused is gone again afterwards.
  EXPECT_FALSE(error("term_open_agent", open).empty());
  EXPECT_FALSE(state_->terminal_channels->contains(id));
}

}  // namespace
}  // namespace vellicor::shell
