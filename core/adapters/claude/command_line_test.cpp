/*
 * Pins down, value by value, the command lines and the files that the command builders and JSON
 * builders give for fixed inputs. The terminal tests start from a scratch launch, change its
 * notice address, resume flag or session id, call the builder and then compare both the returned
 * arguments and what is on disk. Expected file texts come from the golden folder, so a change in
 * key order, indentation or final line break fails too. The last two tests check the headless
 * arguments and the permission settings without writing anything.
 */
#include "core/adapters/claude/command_line.h"

#include <gtest/gtest.h>

#include "core/adapters/claude/config_files.h"
#include "core/adapters/claude/test_support.h"
#include "core/base/files.h"

namespace vellicor::claude {
namespace {

using adapters::agent_guidance;
using adapters::CommandLine;
using adapters::TerminalLaunch;

// A missing file records a failure but does not end the test, and the empty text returned keeps
// the caller's comparison running. Two missing files would compare equal, yet the test still fails
// through the expectation here.
std::string read_or_fail(const std::filesystem::path& path) {
  auto text = read_file(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

// The session folder is only named here and not created, so a test can tell from the disk whether
// the builder made it.
struct Terminal {
  ScratchDir dir;
  TerminalLaunch launch;
  Terminal() {
    launch.spec = sample_spec();
    launch.session_dir = dir / "data" / "sessions" / launch.spec.id;
    launch.brain_mcp = "/opt/brenmoor/vellicor-brain-mcp";
    launch.brain_db = "/home/you/.local/share/dev.vellicor.desktop/brain.sqlite";
  }
  std::string mcp() const { return (launch.session_dir / "mcp.json").string(); }
  std::string settings() const { return (launch.session_dir / "claude-terminal-settings.json").string(); }
};

// The six fixed arguments come first and the tail follows. With a notice address and resume the
// tail adds three more, the settings option, its path and the continue flag, which makes nine.
std::vector<std::string> interactive_args(std::vector<std::string> tail, const std::string& mcp) {
  std::vector<std::string> args = {"--mcp-config",           mcp,
                                   "--allowedTools",         "mcp__vellicor__*",
                                   "--append-system-prompt", std::string(agent_guidance())};
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

TEST(ClaudeTerminalCommand, ArgumentsWithAndWithoutNoticeAddressAndResume) {
  struct Case {
    const char* name;
    std::optional<std::string> notice_url;
    bool resume;
    bool settings_written;
  };
  // The notice address alone decides whether the settings file is written; resuming changes the
  // arguments but no file.
  const Case cases[] = {
      {"plain", std::nullopt, false, false},
      {"resume", std::nullopt, true, false},
      {"notice", "http://127.0.0.1:4242/agent/notice/a1b2c3d4e5f6", false, true},
      {"notice and resume", "http://127.0.0.1:4242/agent/notice/a1b2c3d4e5f6", true, true},
  };
  for (const auto& c : cases) {
    Terminal t;
    t.launch.notice_url = c.notice_url;
    t.launch.resume = c.resume;
    auto command = claude_terminal_command("/usr/local/bin/claude", false, t.launch);
    ASSERT_TRUE(command.has_value()) << c.name;
    std::vector<std::string> tail;
    // The settings pair goes in before the continue flag, because the comparison below is
    // sensitive to order.
    if (c.notice_url) tail = {"--settings", t.settings()};
    if (c.resume) tail.push_back("--continue");
    EXPECT_EQ(command->program, "/usr/local/bin/claude") << c.name;
    EXPECT_EQ(command->args, interactive_args(tail, t.mcp())) << c.name;
    EXPECT_EQ(read_or_fail(t.mcp()), read_or_fail(golden_dir() / "mcp.json")) << c.name;
    EXPECT_EQ(std::filesystem::exists(t.settings()), c.settings_written) << c.name;
  }
}

TEST(ClaudeTerminalCommand, NoticeSettingsFileByteForByte) {
  Terminal t;
  t.launch.notice_url = "http://127.0.0.1:4242/agent/notice/a1b2c3d4e5f6";
  ASSERT_TRUE(claude_terminal_command("claude", false, t.launch).has_value());
  EXPECT_EQ(read_or_fail(t.settings()), read_or_fail(golden_dir() / "claude-terminal-settings.json"));
}

// The folder and an old mcp.json exist beforehand, as on a second start: neither may cause an
// error, and no part of the old text may remain.
TEST(ClaudeTerminalCommand, RewritesTheFilesOfAnEarlierStart) {
  Terminal t;
  std::filesystem::create_directories(t.launch.session_dir);
  testing::write_file(t.mcp(), "stale");
  ASSERT_TRUE(claude_terminal_command("claude", false, t.launch).has_value());
  EXPECT_EQ(read_or_fail(t.mcp()), read_or_fail(golden_dir() / "mcp.json"));
}

TEST(ClaudeTerminalCommand, SimulatorGetsOnlyTuiAndNothingIsWritten) {
  Terminal t;
  // Both optional settings are on, so if either leaked into the simulator's arguments the
  // whole-value comparison below would fail.
  t.launch.notice_url = "http://127.0.0.1:4242/agent/notice/a1b2c3d4e5f6";
  t.launch.resume = true;
  auto command = claude_terminal_command("/opt/brenmoor/fake-claude", true, t.launch);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command, (CommandLine{"/opt/brenmoor/fake-claude", {"--tui"}}));
  EXPECT_FALSE(std::filesystem::exists(t.launch.session_dir));
}

TEST(ClaudeTerminalCommand, FileSystemErrorsAndBadSessionIds) {
  {
    Terminal t;
    // A regular file stands where the parent folder belongs, so the session folder below it cannot
    // be created.
    testing::write_file(t.dir / "data" / "sessions", "a file where the folder should be");
    auto command = claude_terminal_command("claude", false, t.launch);
    ASSERT_FALSE(command.has_value());
    EXPECT_FALSE(command.error().message().empty());
  }
  {
    Terminal t;
    // The id is changed after the session folder was computed from the good one, so the folder
    // path itself is still usable. Only the check of the id can refuse this launch, and the
    // missing data folder shows that it runs before any folder is made.
    t.launch.spec.id = "../escape";
    auto command = claude_terminal_command("claude", false, t.launch);
    ASSERT_FALSE(command.has_value());
    EXPECT_EQ(command.error().message(), "invalid session id");
    EXPECT_FALSE(std::filesystem::exists(t.dir / "data"));
  }
}

TEST(ClaudeHeadlessArgs, FifteenArgumentsInOrder) {
  const auto args = claude_headless_args("/d/sessions/s1/claude-settings.json", "/d/sessions/s1/mcp.json");
  // Whole lists are compared, so each option has to stand directly before its value.
  EXPECT_EQ(args,
            (std::vector<std::string>{"-p", "--input-format", "stream-json", "--output-format", "stream-json",
                                      "--verbose", "--settings", "/d/sessions/s1/claude-settings.json", "--mcp-config",
                                      "/d/sessions/s1/mcp.json", "--strict-mcp-config", "--allowedTools",
                                      "mcp__vellicor__*", "--append-system-prompt", std::string(agent_guidance())}));
}

TEST(ClaudeSettings, PermissionSettingsByteForByte) {
  // `write_config_file` also serializes with `dump_pretty`, so this is the text that ends up in
  // the session folder.
  EXPECT_EQ(dump_pretty(permission_settings_json("http://127.0.0.1:4242/claude/permission/a1b2c3d4e5f6")),
            read_or_fail(golden_dir() / "claude-settings.json"));
}

}  // namespace
}  // namespace vellicor::claude
