/*
 * Checks the session commands from their arguments to their answers, together with the profile and
 * open_url commands. The first fixture can open approvals straight in the registry, taking the
 * place of an agent that asks; the second starts with a project, for the commands that run as
 * tasks. Many cases send input that is wrong in two ways at once, so the error that comes back
 * shows which check runs first.
 */
#include "app/shell/commands/session_commands.h"

#include <gtest/gtest.h>

#include "app/shell/testing/commands_fixture.h"

namespace vellicor::shell {

using approvals::ApprovalRegistry;
using records::ApprovalDecision;
using records::ApprovalKind;
using records::ApprovalRequest;

namespace {

// Adds a way to raise an approval without a running agent. What open returns holds both the
// approval record and the receiving end of its decision, so a test must keep it for as long as the
// agent is meant to be waiting.
class SessionCommands : public testing::CommandsTest {
 protected:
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
  // The rest of the id is not fixed, so the test checks its prefix and then builds the expected
  // folder from the id that was answered.
  EXPECT_TRUE(profile["id"].get<std::string>().starts_with("claude-"));
  EXPECT_EQ(profile["dir"], (data_ / "profiles" / profile["id"].get<std::string>()).string());
  EXPECT_EQ(error("add_profile", Json{{"provider", "fake-claude"}, {"label", "x"}}),
            "provider fake-claude is not available");
  // The refused provider left no profile behind.
  EXPECT_EQ(ok("snapshot")["profiles"].size(), 1u);
}

TEST_F(SessionCommands, ResolveDecodesTheDecisionBeforeTheRegistryIsTouched) {
  start_commands();
  auto question = open_approval(ApprovalKind::question);
  const std::string id = question.approval.id;
  // Decision names are matched by case: "Approve_once" is unknown, while "approve_once" below is
  // decoded and gets as far as the registry.
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "Approve_once"}}), "unknown decision");
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", nullptr}}), "unknown decision");
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}}),
            "invalid args `decision` for command `resolve`: command resolve missing required key decision");
  // This decision is valid in itself, but a question cannot simply be approved, so here it is the
  // registry that refuses.
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "approve_once"}}),
            "questions need an answer or a deny");
  EXPECT_EQ(error("resolve", Json{{"approvalId", "nope"}, {"decision", "deny"}}), "no such request");
  // None of the five refused calls changed the approval, so it can still be denied below.
  EXPECT_EQ(ok("snapshot")["approvals"][0]["state"], "pending");

  const Json denied = ok("resolve", Json{{"approvalId", id}, {"decision", "deny"}});
  EXPECT_EQ(denied["state"], "denied");
  EXPECT_TRUE(denied["resolved_at"].is_number_integer());
  EXPECT_TRUE(denied["cwd"].is_null());
  // A decision is final: even the same one sent again is refused.
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "deny"}}), "request is already Denied");
}

TEST_F(SessionCommands, ResolveAnswersAQuestionAndApprovesACommand) {
  start_commands();
  auto question = open_approval(ApprovalKind::question);
  auto command = open_approval(ApprovalKind::command);
  // An empty answer is still an answer, and the unknown key "x" beside it is ignored.
  const Json answered =
      ok("resolve", Json{{"approvalId", question.approval.id}, {"decision", Json{{"answer", ""}, {"x", 1}}}});
  EXPECT_EQ(answered["state"], "answered");
  // The waiting side receives the decision itself, not just the changed state in the record.
  EXPECT_EQ(question.decision.try_recv(), ApprovalDecision::answer(""));
  EXPECT_EQ(error("resolve", Json{{"approvalId", command.approval.id}, {"decision", Json{{"answer", "y"}}}}),
            "only questions take an answer");
  EXPECT_EQ(ok("resolve", Json{{"approvalId", command.approval.id}, {"decision", "approve_once"}})["state"],
            "approved");
  EXPECT_EQ(command.decision.try_recv(), ApprovalDecision::approve());
}

TEST_F(SessionCommands, ResolveOfAnAgentThatStoppedWaitingExpiresTheApproval) {
  start_commands();
  std::string id;
  {
    // Leaving this block destroys the receiving end, which is how the registry sees that the agent
    // has gone; only the id is carried out.
    auto gone = open_approval(ApprovalKind::command);
    id = gone.approval.id;
  }
  EXPECT_EQ(error("resolve", Json{{"approvalId", id}, {"decision", "approve_once"}}),
            "the agent is no longer waiting for this request");
  // The failed resolve also settles the record, so the page no longer shows it as pending.
  EXPECT_EQ(ok("snapshot")["approvals"][0]["state"], "expired");
}

TEST_F(SessionCommands, CreateSessionDecodesTheSpecThenChecksInOrder) {
  start_commands({"claude", "codex"});
  ok("add_project", Json{{"name", "App"}, {"path", make_repo("app").string()}});
  const std::string claude = ok("add_profile", Json{{"provider", "claude"}, {"label", "me"}})["id"];
  const std::string codex = ok("add_profile", Json{{"provider", "codex"}, {"label", "me"}})["id"];
  // Builds a valid spec and applies the changes to it. A null removes the key, so that a missing
  // field can be tested; for initial_prompt and use_worktree the null itself is put in the spec.
  const auto spec = [&](Json changes) {
    Json s = {{"id", ""},
              {"name", "Fix the bug"},
              {"provider", "claude"},
              {"project_id", "app"},
              {"profile_id", claude},
              {"branch", "   "}};
    for (auto& [k, v] : changes.items()) {
      if (v.is_null() && k != "initial_prompt" && k != "use_worktree") {
        s.erase(k);
      } else {
        s[k] = v;
      }
    }
    return Json{{"spec", s}};
  };
  // Name and branch are both missing, and the error names the first of them.
  EXPECT_EQ(error("create_session", spec(Json{{"name", nullptr}, {"branch", nullptr}})),
            "invalid args `spec` for command `create_session`: missing field `name`");
  EXPECT_EQ(error("create_session", spec(Json{{"use_worktree", "true"}})),
            "invalid args `spec` for command `create_session`: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(
      error("create_session", Json{{"spec", "x"}}),
      "invalid args `spec` for command `create_session`: invalid type: string \"x\", expected struct SessionSpec");
  // The profile is wrong too, but the provider is checked first. The next cases go on in order:
  // the profile must exist, then belong to the provider, and then the project must exist.
  EXPECT_EQ(error("create_session", spec(Json{{"provider", "fake-codex"}, {"profile_id", "nope"}})),
            "provider fake-codex is not available");
  EXPECT_EQ(error("create_session", spec(Json{{"profile_id", "nope"}})), "profile nope not found");
  EXPECT_EQ(error("create_session", spec(Json{{"profile_id", codex}})),
            "that sign-in profile belongs to another provider");
  EXPECT_EQ(error("create_session", spec(Json{{"project_id", "nope"}})), "project nope not found");

  // A client cannot set the run state: status and pid are not part of the spec, so they are
  // ignored and the new session is stopped with no pid.
  Json with_extras = spec(Json::object());
  with_extras["spec"]["status"] = "running";
  with_extras["spec"]["pid"] = 42;
  const Json record = ok("create_session", with_extras);
  EXPECT_EQ(record["status"], "stopped");
  EXPECT_TRUE(record["detail"].is_null() && record["cwd"].is_null() && record["pid"].is_null());
  // The branch of three blanks counts as none, so one is made from the name: "Fix the bug" gives
  // "vellicor/fix-the-bug".
  EXPECT_EQ(record["branch"], "vellicor/fix-the-bug");
  // The spec above has no use_worktree key, so this is the default.
  EXPECT_EQ(record["use_worktree"], true);
  EXPECT_TRUE(record["initial_prompt"].is_null());
  const std::string id = record["id"];
  // The empty id in the spec is replaced by twelve lower-case hex digits.
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // A branch that is not blank is kept exactly as sent, blanks included.
  EXPECT_EQ(ok("create_session", spec(Json{{"branch", " work "}}))["branch"], " work ");
  // Two successful calls, two sessions: the refused specs stored nothing.
  EXPECT_EQ(ok("snapshot")["sessions"].size(), 2u);
}

TEST_F(SessionCommands, SendInputTrimsAndNeedsARunningSession) {
  start_commands();
  // Blank text is answered with null before the session is looked up, so even an unknown id gives
  // no error.
  EXPECT_EQ(call("send_input", Json{{"id", "nope"}, {"text", "   "}}).body, "null");
  EXPECT_EQ(error("send_input", Json{{"id", "nope"}, {"text", " hi "}}), "session is not running");
}

// The answer is the same for an address in capitals, for other schemes and for an empty one, so a
// caller cannot tell from it whether a browser was opened.
TEST_F(SessionCommands, OpenUrlAnswersNullWhateverTheAddress) {
  start_commands();
  for (const char* url : {"HTTPS://EXAMPLE.COM", "file:///etc/passwd", "javascript:alert(1)", ""}) {
    EXPECT_EQ(call("open_url", Json{{"url", url}}).body, "null") << url;
  }
}

// The commands that run as tasks on a session: their argument errors, answers and channels.
using SessionTasks = testing::CommandsWithProjectTest;

// A coroutine handler reports bad arguments in the same words as one that answers at once: a
// string is not taken for a boolean, and a raw bytes payload has no keys to read.
TEST_F(SessionTasks, ArgumentErrorsAreAnsweredByTheTask) {
  EXPECT_EQ(error("delete_session", Json{{"id", "x"}, {"removeWorktree", "true"}}),
            "invalid args `removeWorktree` for command `delete_session`: invalid type: string \"true\", expected a "
            "boolean");
  EXPECT_EQ(error("stop", BytesPayload{"x"}),
            "invalid args `id` for command `stop`: command stop expected a value for key id but the IPC call used a "
            "bytes payload");
}

TEST_F(SessionTasks, RunsAnswerTheSupervisorsErrors) {
  EXPECT_EQ(error("launch", Json{{"id", "nope"}}), "session not found");
  // The stop inside restart fails as well, but the error shown is the one from the start.
  EXPECT_EQ(error("restart", Json{{"id", "nope"}}), "session not found");
  const std::string id = new_session();
  // The session exists but was never launched, which gives another error than an unknown id.
  EXPECT_EQ(error("stop", Json{{"id", id}}), "session is not running");
  EXPECT_EQ(error("delete_session", Json{{"id", "nope"}, {"removeWorktree", false}}), "no such agent");
}

TEST_F(SessionTasks, DeletingASessionDropsItsChannel) {
  const std::string id = new_session();
  state_->terminal_channels->insert(id, OutputChannel(host_, 0, 1));
  // The body "null" means that the deletion had no note to pass on.
  EXPECT_EQ(call("delete_session", Json{{"id", id}, {"removeWorktree", false}}).body, "null");
  EXPECT_FALSE(state_->terminal_channels->contains(id));
  EXPECT_TRUE(ok("snapshot")["sessions"].empty());
}

}  // namespace
}  // namespace vellicor::shell
