// A headless simulated Claude Code session driven the way the application drives it: through the
// supervisor, with its hook server, approvals registry, output log and status task.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>

#include "core/adapters/claude/test_support.h"
#include "core/adapters/providers.h"
#include "core/base/files.h"
#include "core/git/git.h"
#include "core/hooks/http_client.h"
#include "core/supervisor/supervisor.h"
#include "core/testing/block_on.h"
#include "core/testing/other_repository.h"
#include "core/testing/processes.h"

namespace vellicor::claude {

using records::Approval;
using records::ApprovalKind;
using records::ApprovalState;
using records::event_channel;
using records::EventReceiver;
using records::LoginProfile;
using records::OutputKind;
using records::SessionRecord;
using records::SessionSpec;
using records::SessionStatus;
using records::SupervisorEvent;
using supervisor::Supervisor;
using supervisor::SupervisorConfig;

namespace {

using adapters::ClaudeAdapter;
using testing::block_on;
using testing::environment_of;
using testing::eventually;
using testing::process_ended;
using testing::ScratchDir;

// The "=" is part of the match, so a longer name with the same beginning is not taken for this
// one. The first match wins, and a variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> value_in(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& entry : env) {
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Gives each test its own supervisor with the simulator as sole adapter, one project and one
// profile with a credentials file. Tests create and start a session through the helpers, then poll
// the log, the approvals or the event channel until the expected state shows up, since the session
// runs on other threads and in another process.
class ClaudeSupervisorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    SupervisorConfig config;
    config.data_dir = scratch_ / "data";
    config.brain_mcp = "/usr/bin/false";
    config.adapters = {ClaudeAdapter::create_fake(fake_claude_program())};
    // Points the supervisor at a home inside the scratch folder instead of the real one.
    config.home_override = scratch_ / "home";
    auto [tx, rx] = event_channel();
    // The receiver is kept for the whole test, as statuses() reads from it later.
    events_.emplace(std::move(rx));
    auto made = Supervisor::create(std::move(config), std::move(tx), rt_.executor());
    ASSERT_TRUE(made.has_value()) << made.error();
    supervisor_ = *made;
    auto project = supervisor_->create_project("App", scratch_.path());
    ASSERT_TRUE(project.has_value()) << project.error().message();
    project_ = *project;
    auto profile = supervisor_->add_profile("fake-claude", "me");
    ASSERT_TRUE(profile.has_value()) << profile.error().message();
    // The profile has to be added first, because its folder is where the credentials file goes.
    profile_ = *profile;
    // Signed in, as `fake-claude auth login` leaves it.
    testing::write_file(profile_.dir / "claude" / ".credentials.json", "{}", 0600);
  }

  SessionRecord create(std::optional<std::string> prompt, bool use_worktree = false) {
    SessionSpec spec;
    spec.name = "Fix the parser";
    spec.provider = "fake-claude";
    spec.project_id = project_.id;
    spec.profile_id = profile_.id;
    spec.use_worktree = use_worktree;
    spec.initial_prompt = std::move(prompt);
    // value() throws if the session is refused, which fails the test at this point.
    return supervisor_->create_session(spec).value();
  }

  void start(const std::string& id) {
    auto started = block_on(rt_, supervisor_->start_session(id));
    // Two layers can fail: block_on may give no result, or the start may report an error. The
    // message reads the error only when the first layer is there.
    ASSERT_TRUE(started && started->has_value())
        << (started && !started->has_value() ? started->error().message() : "");
  }

  SessionRecord find(const std::string& id) const {
    for (const auto& s : supervisor_->sessions()) {
      if (s.spec.id == id) return s;
    }
    // An unknown id gives a default record, so callers check the pid before using it.
    return {};
  }

  std::vector<Row> rows(const std::string& id) const {
    std::vector<Row> out;
    for (const auto& e : supervisor_->output()->read(id, 0, 1000).rows) out.push_back({e.kind, e.text});
    return out;
  }
  bool has(const std::string& id, const Row& row) const {
    const auto all = rows(id);
    // Kind and text must both match exactly; part of a row is not enough.
    return std::find(all.begin(), all.end(), row) != all.end();
  }

  // The session's statuses reported so far, repeats folded.
  std::vector<SessionStatus> statuses(const std::string& id) {
    // Empties the channel without waiting, so it suits a polling loop. What it reads is gone from
    // the channel, which is why the statuses gather in seen_ over several calls. Events of other
    // kinds or sessions are dropped, so a test should ask about one session only.
    while (auto e = events_->try_recv()) {
      const auto* status = e->get_if<SupervisorEvent::Status>();
      if (status == nullptr || status->session_id != id) continue;
      // Compares with the last status only: idle, idle, running, idle is kept as idle, running,
      // idle.
      if (seen_.empty() || seen_.back() != status->status) seen_.push_back(status->status);
    }
    return seen_;
  }

  std::vector<Approval> approvals(ApprovalState state) const {
    std::vector<Approval> out;
    for (auto& a : supervisor_->approvals()->list()) {
      if (a.state == state) out.push_back(a);
    }
    return out;
  }

  const Row kTurnFinished{OutputKind::system, "Turn finished. Waiting for you."};

  // Members are destroyed in reverse order, so the fixture lets go of the supervisor before the
  // scratch folder it writes to and the runtime whose executor it was given.
  async::Runtime rt_{2};
  ScratchDir scratch_;
  std::optional<EventReceiver> events_;
  std::shared_ptr<Supervisor> supervisor_;
  brain::Project project_;
  LoginProfile profile_;
  std::vector<SessionStatus> seen_;
};

TEST_F(ClaudeSupervisorSession, RowsStatusesAndTheChildsEnvironment) {
  // Both are set in this process before the start, so a child that simply inherited the
  // environment would show them. The checks below expect the key to be absent and the config
  // folder to be the profile's.
  testing::ScopedEnv key("ANTHROPIC_API_KEY", "sk-should-not-leak");
  testing::ScopedEnv config("CLAUDE_CONFIG_DIR", "/home/you/.claude");
  const std::string id = create("hello").spec.id;
  start(id);
  ASSERT_TRUE(eventually([&] { return has(id, kTurnFinished); }, std::chrono::seconds(20)))
      << ::testing::PrintToString(rows(id));
  // The whole log can be compared because the wait above ended on the row that comes last.
  EXPECT_EQ(rows(id),
            (std::vector<Row>{{OutputKind::system, "Simulated: Claude (FAKE) started in " + project_.repo_path},
                              {OutputKind::user, "hello"},
                              {OutputKind::system, "Session ready fake-sonnet"},
                              {OutputKind::agent, "Working on: hello"},
                              {OutputKind::tool, "→ mcp__vellicor__brain_context  {}"},
                              {OutputKind::tool, "← (simulated) no open tasks"},
                              {OutputKind::agent, "Done."},
                              kTurnFinished}));
  // Statuses travel by the event channel, apart from the log, so seeing the last row does not mean
  // that all four have arrived.
  ASSERT_TRUE(eventually([&] { return statuses(id).size() >= 4; }));
  EXPECT_EQ(statuses(id), (std::vector<SessionStatus>{SessionStatus::starting, SessionStatus::idle,
                                                      SessionStatus::running, SessionStatus::idle}));

  // Looked up again because the record returned by create() dates from before the process existed.
  const SessionRecord record = find(id);
  ASSERT_TRUE(record.pid.has_value());
  const auto env = environment_of(static_cast<pid_t>(*record.pid));
  const auto token = value_in(env, "VELLICOR_HOOK_TOKEN");
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->size(), 64u);
  EXPECT_EQ(value_in(env, "CLAUDE_CONFIG_DIR"), (profile_.dir / "claude").string());
  EXPECT_EQ(value_in(env, "ANTHROPIC_CONFIG_DIR"), (profile_.dir / "anthropic").string());
  EXPECT_FALSE(value_in(env, "ANTHROPIC_API_KEY").has_value());
  // The child gets the token through its environment; the session's files on disk must not contain
  // it.
  for (const auto& file : {"claude-settings.json", "mcp.json"}) {
    EXPECT_EQ(read_file(scratch_ / "data" / "sessions" / id / file).value_or("").find(*token), std::string::npos)
        << file;
  }

  // value() unwraps block_on's layer, and has_value() then asks whether the stop itself succeeded.
  ASSERT_TRUE(block_on(rt_, supervisor_->stop_session(id)).value().has_value());
  EXPECT_FALSE(supervisor_->is_running(id));
  EXPECT_TRUE(eventually([&] { return has(id, {OutputKind::system, "Session ended."}); }));
  // Uses the pid saved before the stop, so the check does not depend on what the supervisor's
  // record says afterwards.
  EXPECT_TRUE(eventually([&] { return process_ended(static_cast<pid_t>(*record.pid)); }));
}

// Stops a session while two approvals are open, one asked by the simulator and one sent by the
// test itself. Both must expire, the held request must still get an answer, and neither the child
// nor its own child may live on.
TEST_F(ClaudeSupervisorSession, StopWhileAnApprovalWaits) {
  const auto grandchild_file = scratch_ / "grandchild.pid";
  // Has to be in the profile's folder before the start, since it sets how the simulator behaves in
  // this session.
  testing::write_file(profile_.dir / "claude" / "fake-claude-script.json",
                      dump_compact(Json{{"VELLICOR_FAKE_TOOL", "make install"},
                                        {"VELLICOR_FAKE_SPAWN_CHILD", grandchild_file.string()},
                                        {"VELLICOR_FAKE_IGNORE_SIGTERM", "1"}}));
  const std::string id = create("install it").spec.id;
  start(id);
  ASSERT_TRUE(eventually([&] { return approvals(ApprovalState::pending).size() == 1; }, std::chrono::seconds(20)));
  const Approval asked = approvals(ApprovalState::pending)[0];
  EXPECT_EQ(asked.request.kind, ApprovalKind::command);
  EXPECT_EQ(asked.request.action, "make install");
  EXPECT_EQ(asked.request.requester.provider, "fake-claude");
  EXPECT_EQ(asked.request.requester.project_name, "App");
  EXPECT_EQ(asked.request.requester.profile_label, "me");

  const SessionRecord record = find(id);
  const auto token = value_in(environment_of(static_cast<pid_t>(record.pid.value())), "VELLICOR_HOOK_TOKEN").value();
  // The server holds this request until there is a decision, so it waits on its own thread while
  // the test goes on to stop the session. It carries the session's real token, read from the
  // child's environment.
  auto held = std::async(std::launch::async, [&] {
    return hooks::exchange(
        supervisor_->hooks().port(),
        hooks::post_with_token(
            "/claude/permission/" + id, token,
            R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"}})"),
        std::chrono::seconds(30));
  });
  // The second approval shows that the request has reached the server; stopping earlier could miss
  // it.
  ASSERT_TRUE(eventually([&] { return approvals(ApprovalState::pending).size() == 2; }, std::chrono::seconds(20)));
  pid_t grandchild = 0;
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(grandchild_file);
    // The file may not exist yet or may still be empty. Either way the read fails and the loop
    // tries again until there is a positive pid.
    return static_cast<bool>(in >> grandchild) && grandchild > 0;
  }));

  ASSERT_TRUE(block_on(rt_, supervisor_->stop_session(id)).value().has_value());
  EXPECT_TRUE(eventually([&] { return approvals(ApprovalState::expired).size() == 2; }));
  EXPECT_TRUE(approvals(ApprovalState::pending).empty());
  // get() blocks until the reply is in, and the body must give the stop as the reason.
  auto reply = held.get();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_NE(reply->body.find("The session was stopped before a decision."), std::string::npos) << reply->body;
  EXPECT_TRUE(eventually([&] { return process_ended(static_cast<pid_t>(*record.pid)) && process_ended(grandchild); }));
}

// Sets git's repository variables to point at a second repository and starts an agent both in the
// project's folder and in a worktree. The agent must see none of those variables, its checkout
// must be the right one, and the second repository must be unchanged at the end.
TEST_F(ClaudeSupervisorSession, AnAgentGetsNoneOfTheVariablesThatNameAnotherRepository) {
  const testing::OtherRepository other(scratch_ / "dotfiles");
  const std::vector<std::string> names = testing::git_local_env_vars();
  const auto before = other.contents();
  for (const bool use_worktree : {false, true}) {
    SCOPED_TRACE(use_worktree ? "in a worktree" : "in the project's folder");
    const std::string id = create("hello", use_worktree).spec.id;
    // Declared outside the block below because its pid and folder are still needed after the
    // variables are restored.
    SessionRecord record;
    {
      // Covers both the start and the stop of the session. The variables are restored at the end
      // of the block, so the git check further down runs without them.
      const testing::ScopedEnvs named(other.env(names));
      start(id);
      ASSERT_TRUE(eventually([&] { return has(id, kTurnFinished); }, std::chrono::seconds(20)))
          << ::testing::PrintToString(rows(id));
      record = find(id);
      ASSERT_TRUE(record.pid.has_value());
      std::vector<std::string> named_there;
      for (const auto& entry : environment_of(static_cast<pid_t>(*record.pid))) {
        // Cuts each entry at its first "=" to compare names alone; whole entries are collected so
        // that a failure also shows the values.
        if (std::ranges::find(names, entry.substr(0, entry.find('='))) != names.end()) named_there.push_back(entry);
      }
      EXPECT_EQ(named_there, std::vector<std::string>{});
      ASSERT_TRUE(block_on(rt_, supervisor_->stop_session(id)).value().has_value());
    }
    EXPECT_TRUE(eventually([&] { return process_ended(static_cast<pid_t>(*record.pid)); }));
    ASSERT_TRUE(record.cwd.has_value());
    // The folder must differ from the project's exactly when a worktree was asked for.
    EXPECT_EQ(*record.cwd != std::filesystem::path(project_.repo_path), use_worktree);
    // If git fails, the substitute text matches neither expected branch, so the comparison fails
    // and shows why.
    EXPECT_EQ(git::run_git(*record.cwd, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or("(failed)"),
              use_worktree ? record.spec.branch : "main");
  }
  // Compared once after both rounds, so a change made by either of them is caught.
  EXPECT_EQ(other.changed_since(before), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellicor::claude
