/*
 * Runs the profile, approval and browser commands through the command table as the page would, and
 * checks both the answers and the state left behind. `ok` and `error` return a call's value or
 * failure text, and `snapshot` shows what the supervisor holds afterwards. Approvals are opened
 * directly on the registry, in the role of a waiting agent.
 */
#include "app/shell/session_commands.h"

#include <gtest/gtest.h>

#include "app/shell/test_commands_fixture.h"

namespace vellicor::shell {
namespace {

class SessionCommands : public testing::CommandsTest {
 protected:
  // The result holds the approval and the receiving end for its decision. Keep it alive while the
  // approval is to be resolved, since dropping it means the agent has stopped waiting.
  ApprovalRegistry::Opened open_approval(ApprovalKind kind) {
    ApprovalRequest request;
    request.session_id = "s1";
    request.kind = kind;
    request.title = "t";
    request.action = "a";
    return supervisor_->approvals()->open(request);
  }
};

TEST_F(SessionCommands, AddProfileTrimsTheLabelAndNeedsTheProvider) {
  start_commands({"claude"});
  const Json profile = ok("add_profile", Json{{"provider", "claude"}, {"label", "  Work  "}});
  EXPECT_EQ(profile["label"], "Work");
  EXPECT_EQ(profile["provider"], "claude");
  EXPECT_TRUE(profile["id"].get<std::string>().starts_with("claude-"));
  EXPECT_EQ(profile["dir"], (data_ / "profiles" / profile["id"].get<std::string>()).string());
  // Only "claude" was set up at the start, so this provider is refused, and the snapshot below
  // still counts one profile.
  EXPECT_EQ(error("add_profile", Json{{"provider", "fake-claude"}, {"label", "x"}}),
            "provider fake-claude is not available");
  EXPECT_EQ(ok("snapshot")["profiles"].size(), 1u);
}

TEST_F(SessionCommands, ResolveDecodesTheDecisionBeforeTheRegistryIsTouched) {
  start_commands();
  auto question = open_approval(ApprovalKind::question);
  const std::string id = question.approval.id;
  // The refusals come from different stages. A wrong capital and a null both fail in decoding, a
  // missing key fails while the arguments are read, and "approve_once" decodes well but the
  // registry refuses it for a question.
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "Approve_once"}}), "unknown decision");
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", nullptr}}), "unknown decision");
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}}),
            "invalid args `decision` for command `resolve`: command resolve missing required key decision");
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "approve_once"}}),
            "questions need an answer or a deny");
  EXPECT_EQ(error("resolve", Json{{"approvalId", "nope"}, {"decision", "deny"}}), "no such request");
  // None of the refused calls may have used up the request, or the deny below would fail.
  EXPECT_EQ(ok("snapshot")["approvals"][0]["state"], "pending");

  const Json denied = ok("resolve", Json{{"approvalId", id}, {"decision", "deny"}});
  EXPECT_EQ(denied["state"], "denied");
  EXPECT_TRUE(denied["resolved_at"].is_number_integer());
  EXPECT_TRUE(denied["cwd"].is_null());
  // A decision is final: even repeating the same one is an error.
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "deny"}}), "request is already Denied");
}

// An empty answer is a valid answer, and the unknown key "x" beside it is ignored. The receivers
// show that the decision reaches the waiting side and not just the record.
TEST_F(SessionCommands, ResolveAnswersAQuestionAndApprovesACommand) {
  start_commands();
  auto question = open_approval(ApprovalKind::question);
  auto command = open_approval(ApprovalKind::command);
  const Json answered =
      ok("resolve", Json{{"approvalId", question.approval.id}, {"decision", Json{{"answer", ""}, {"x", 1}}}});
  EXPECT_EQ(answered["state"], "answered");
  EXPECT_EQ(question.decision.try_recv(), ApprovalDecision::answer(""));
  // This refusal must leave the command open, since it is approved right after.
  EXPECT_EQ(error("resolve", Json{{"approvalId", command.approval.id}, {"decision", Json{{"answer", "y"}}}}),
            "only questions take an answer");
  EXPECT_EQ(ok("resolve", Json{{"approvalId", command.approval.id}, {"decision", "approve_once"}})["state"], "approved");
  EXPECT_EQ(command.decision.try_recv(), ApprovalDecision::approve());
}

TEST_F(SessionCommands, ResolveOfAnAgentThatStoppedWaitingExpiresTheApproval) {
  start_commands();
  std::string id;
  {
    auto gone = open_approval(ApprovalKind::command);
    id = gone.approval.id;
  }
  // The receiver went away with the block above. The failed attempt to deliver leaves the approval
  // expired rather than approved.
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "approve_once"}}),
            "the agent is no longer waiting for this request");
  EXPECT_EQ(ok("snapshot")["approvals"][0]["state"], "expired");
}

TEST_F(SessionCommands, OpenUrlAnswersNullWhateverTheAddress) {
  start_commands();
  for (const char* url : {"HTTPS://EXAMPLE.COM", "file:///etc/passwd", "javascript:alert(1)", ""}) {
    EXPECT_EQ(call("open_url", Json{{"url", url}}).body, "null") << url;
  }
}

}  // namespace
}  // namespace vellicor::shell
