/*
 * Runs both commands from a served command table against a test release server and a supervisor
 * with work in progress, to show when an update may stop that work and when the found release
 * survives. A typical test starts the commands, offers a release, checks and then installs;
 * `work_goes_on` tells whether an install stopped anything. Process exit is replaced by a counter,
 * so a test can look at what is left after a successful install.
 */
#include "app/shell/commands/update_commands.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/shell/testing/commands_fixture.h"
#include "core/supervisor/supervisor.h"
#include "core/testing/release_server.h"

namespace vellicor::shell {

using records::SessionStatus;
using terminal::TerminalEvent;
using terminal::TerminalSpec;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellicor::testing::write_file;

// The update commands over a supervisor with a running session and an open terminal, an installed
// 0.2.0 under <scratch>/install, a signing key made for this run and an update server.
class UpdateCommands : public testing::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    release_.emplace(root_);
    settings_.config = release_->config();
    // Counts instead of exiting, so the test process outlives a successful install; the lambda
    // shares ownership of the counter.
    settings_.end_process = [ended = ended_] { ++*ended; };
  }

  void TearDown() override {
    CommandsTest::TearDown();
    release_.reset();
  }

  fs::path install() const { return release_->install(); }

  // A project with one running claude session and one open shell terminal; the update commands
  // alone in the command table.
  void start_update_commands(UpdateSettings settings, std::shared_ptr<Pending> pending = std::make_shared<Pending>()) {
    start_with_project({"claude"});
    adapters_.at(0)->set_run({.honour_stop = true, .stop_code = 0, .pid = 1});
    session_ = new_session("work").spec.id;
    auto started = run(supervisor_->start_session(session_));
    ASSERT_TRUE(started && started->has_value());
    TerminalSpec shell;
    shell.id = "shell-1";
    shell.program = "/bin/sleep";
    // Thirty seconds is meant to outlast the test, so a closed terminal means it was shut down,
    // not that the program ended.
    shell.args = {"30"};
    ASSERT_TRUE(supervisor_->terminals().open(shell, [](TerminalEvent) {}).has_value());

    CommandTable table;
    add_update_commands(table, std::move(settings), std::move(pending));
    serve(std::move(table));
  }

  // True only while both still run. Tests that expect a stop check the two separately, since the
  // negation would hold with just one of them gone.
  bool work_goes_on() { return supervisor_->is_running(session_) && supervisor_->terminals().is_open("shell-1"); }

  std::string new_program() const { return vellicor::testing::TestReleaseServer::program_package(root_ / "started"); }

  std::optional<vellicor::testing::TestReleaseServer> release_;
  UpdateSettings settings_;
  std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
  std::string session_;
};

TEST_F(UpdateCommands, CheckAnswersEachStateWithMembersInDeclaredOrder) {
  start_update_commands(settings_);
  release_->offer("0.2.0", new_program());
  EXPECT_EQ(call("update_check").body, R"({"state":"up_to_date","version":"0.2.0"})");
  // The third argument is raw JSON, so the inner quotes make it a string; leaving it out gives the
  // `null` notes of the 0.3.0 case.
  release_->offer("0.2.1", new_program(), R"("Faster start.")");
  EXPECT_EQ(call("update_check").body,
            R"({"state":"available","version":"0.2.1","current":"0.2.0","notes":"Faster start."})");
  release_->offer("0.3.0", new_program());
  EXPECT_EQ(call("update_check").body, R"({"state":"available","version":"0.3.0","current":"0.2.0","notes":null})");
  release_->withdraw();
  EXPECT_EQ(error("update_check"), "Couldn't check for updates: Download request failed with status: 404 Not Found");
}

TEST_F(UpdateCommands, BuildsWithoutSettingsAreNotSetUpAndBadSettingsFailUnprefixed) {
  UpdateSettings none = settings_;
  none.config.endpoint.clear();
  none.config.public_key.clear();
  start_update_commands(none);
  EXPECT_EQ(call("update_check").body, R"({"state":"not_set_up"})");
  // The slot is looked at before the updater is built, so an empty slot gives this answer even
  // without settings.
  EXPECT_EQ(error("update_install"), "Check for updates first.");
  EXPECT_TRUE(work_goes_on());

  UpdateSettings bad_key = settings_;
  bad_key.config.public_key = "bm90IGEga2V5";
  CommandTable table;
  add_update_commands(table, bad_key);
  serve(std::move(table));
  EXPECT_EQ(error("update_check"), "the update public key is not a minisign public key");
}

TEST_F(UpdateCommands, AnUpdaterThatCannotBeBuiltAtInstallKeepsThePendingRelease) {
  auto pending = std::make_shared<Pending>();
  start_update_commands(settings_, pending);
  release_->offer("0.2.1", new_program());
  ok("update_check");
  UpdateSettings bad_key = settings_;
  bad_key.config.public_key = "bm90IGEga2V5";
  CommandTable table;
  // Both tables share one slot: the good key's check fills it, then this service takes the
  // release, fails to build its updater and must store it again.
  add_update_commands(table, bad_key, pending);
  serve(std::move(table));
  EXPECT_EQ(error("update_install"), "the update public key is not a minisign public key");
  EXPECT_TRUE(work_goes_on());
  std::lock_guard lock(pending->mutex);
  ASSERT_TRUE(pending->update.has_value());
  EXPECT_EQ(pending->update->version, "0.2.1");
}

TEST_F(UpdateCommands, InstallNeedsAFoundUpdate) {
  start_update_commands(settings_);
  EXPECT_EQ(error("update_install"), "Check for updates first.");
  release_->offer("0.2.1", new_program());
  ok("update_check");
  // The installed version is 0.2.0, so offering it counts as no update and the check clears the
  // stored 0.2.1.
  release_->offer("0.2.0", new_program());
  ok("update_check");  // finds nothing: the earlier release is forgotten
  EXPECT_EQ(error("update_install"), "Check for updates first.");
  EXPECT_TRUE(work_goes_on());
  EXPECT_EQ(fs::read_symlink(install() / "current"), "versions/0.2.0");
}

TEST_F(UpdateCommands, FailedDownloadKeepsWorkGoingAndTheUpdatePendingThenAVerifiedInstallStopsEverything) {
  start_update_commands(settings_);
  const std::string good = new_program();
  release_->offer("0.2.1", good);
  ok("update_check");

  const std::string prefix = "The update didn't download or its signature didn't match, so nothing was installed: ";
  std::string flipped = good;
  // Flips one bit in the middle byte: the package keeps its length, so only its content differs
  // from what was signed.
  flipped[flipped.size() / 2] ^= 0x20;
  release_->serve_package(flipped);
  EXPECT_EQ(error("update_install"), prefix + "the signature does not match the package");
  EXPECT_TRUE(work_goes_on());
  EXPECT_FALSE(fs::exists(install() / "versions/0.2.1"));

  // The same release again, without a new check, now with the bytes that were signed.
  release_->serve_package(good);
  // Works only because the failed install put 0.2.1 back in the slot.
  const Answer answer = call("update_install");
  EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.body;
  EXPECT_EQ(*ended_, 1);
  EXPECT_FALSE(supervisor_->is_running(session_));
  EXPECT_FALSE(supervisor_->terminals().is_open("shell-1"));
  EXPECT_EQ(record(session_).status, SessionStatus::stopped);
  EXPECT_EQ(fs::read_symlink(install() / "current"), "versions/0.2.1");
  // The new program may leave its mark after the command has answered, hence the wait.
  EXPECT_TRUE(vellicor::testing::eventually([&] { return fs::exists(root_ / "started"); }));
}

TEST_F(UpdateCommands, PlainHttpPackageIsRefusedBeforeAnythingStops) {
  start_update_commands(settings_);
  // The check reports this release without judging its URL; the refusal comes from the download
  // step, which runs before the shutdown.
  release_->offer("0.2.1", new_program(), "null", "http://127.0.0.1:9/pkg.tar.gz");
  ok("update_check");
  EXPECT_EQ(error("update_install"),
            "The update didn't download or its signature didn't match, so nothing was installed: the update download "
            "URL http://127.0.0.1:9/pkg.tar.gz does not use the `https` protocol");
  EXPECT_TRUE(work_goes_on());
}

// Download and verification succeed here, so the supervisor is already shut down when the
// installer refuses the location. The release was moved into that attempt, and `end_process` runs
// only after a good install, so the counter stays at 0 and a second install finds an empty slot.
TEST_F(UpdateCommands, CopyOutsideTheInstallLayoutFailsAfterStoppingAndForgetsTheUpdate) {
  UpdateSettings build_folder = settings_;
  write_file(root_ / "build/brenmoor", "#!/bin/sh\n", 0755);
  build_folder.config.executable = root_ / "build/brenmoor";
  start_update_commands(build_folder);
  release_->offer("0.2.1", new_program());
  ok("update_check");
  const std::string failure = error("update_install");
  // The part in parentheses is left out of the comparison; only the text on either side is
  // checked.
  EXPECT_TRUE(failure.starts_with("The installer couldn't start: this copy of the program (")) << failure;
  EXPECT_NE(failure.find("is not installed in an update layout"), std::string::npos) << failure;
  EXPECT_FALSE(supervisor_->is_running(session_));
  EXPECT_FALSE(supervisor_->terminals().is_open("shell-1"));
  EXPECT_EQ(*ended_, 0);
  EXPECT_EQ(error("update_install"), "Check for updates first.");
}

}  // namespace
}  // namespace vellicor::shell
