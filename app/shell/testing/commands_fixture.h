#pragma once
// The whole command table over a supervisor with scripted providers and a recording host, driven
// with JSON calls as the page makes them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/shell/app.h"
#include "app/shell/testing/recorders.h"
#include "core/git/git.h"
#include "core/testing/supervisor_fixture.h"

namespace vellicor::shell::testing {

class CommandsTest : public vellicor::testing::SupervisorTest {
 protected:
  // Starts the supervisor with the scripted providers `names` and the command layer over it.
  void start_commands(std::vector<std::string> names = {"claude", "codex"}) {
    start(std::move(names));
    CommandTable table;
    add_app_commands(table);
    serve(std::move(table));
  }

  // The command layer over the started supervisor with the commands of `table`; the application
  // state and the host are made the first time and kept when the table is replaced.
  void serve(CommandTable table) {
    if (!state_) {
      state_ = std::make_shared<AppState>();
      state_->supervisor = supervisor_;
      state_->started = std::chrono::steady_clock::now();
      host_ = std::make_shared<RecordingHost>();
    }
    dispatcher_ = std::make_unique<Dispatcher>(
        std::move(table), CommandContext{state_, AppHandle{host_, host_, rt_.executor(), host_}}, rt_.executor());
  }

  void TearDown() override {
    dispatcher_.reset();
    state_.reset();
    SupervisorTest::TearDown();
  }

  // Runs one command and waits for its answer.
  Answer call(std::string name, Payload payload = Json::object()) {
    auto box = std::make_shared<AnswerBox>();
    Call c = make_call(std::move(name), std::move(payload), box);
    EXPECT_TRUE(dispatcher_->dispatch(c)) << "unknown command";
    auto answer = box->wait(std::chrono::seconds(30));
    EXPECT_TRUE(answer.has_value()) << "no answer";
    return answer.value_or(Answer::failure("no answer"));
  }

  // The parsed result of a command that must succeed.
  Json ok(std::string name, Payload payload = Json::object()) {
    const Answer answer = call(std::move(name), std::move(payload));
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.body;
    if (answer.kind != Answer::Kind::json) return Json();
    return Json::parse(answer.body);
  }

  // The error text of a command that must fail.
  std::string error(std::string name, Payload payload = Json::object()) {
    const Answer answer = call(std::move(name), std::move(payload));
    EXPECT_EQ(answer.kind, Answer::Kind::error) << answer.body;
    return answer.body;
  }

  // The `onData` argument that names the page's channel `n`.
  static std::string channel(int n) { return "__CHANNEL__:" + std::to_string(n); }

  // A fresh git repository with one commit under the test folder.
  std::filesystem::path make_repo(const std::string& name) {
    auto repo = git::init_project_repo(root_, name);
    EXPECT_TRUE(repo.has_value());
    return repo.value_or(root_ / name);
  }

  std::shared_ptr<AppState> state_;
  std::shared_ptr<RecordingHost> host_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// The whole command table with one project, "app" (a git repository), and one Claude profile, for
// the commands that run as tasks on the supervisor's sessions, profiles and projects.
class CommandsWithProjectTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    start_commands();
    ok("add_project", Json{{"name", "App"}, {"path", make_repo("app").string()}});
    profile_ = ok("add_profile", Json{{"provider", "claude"}, {"label", "me"}})["id"];
  }

  // A new session "Fix" of Claude in `project` under the profile; its id.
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

}  // namespace vellicor::shell::testing
