// `fake-claude auth status|login|logout` run by hand: without CLAUDE_CONFIG_DIR they refuse and
// leave the real Claude Code's ~/.claude as it is; with it they sign in and out in that folder only.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/testing/kit.h"

namespace {

namespace fs = std::filesystem;
using vellicor::read_file_or_empty;
using vellicor::testing::ProgramRun;
using vellicor::testing::ScratchDir;
using vellicor::testing::tree_contents;

// The simulator's auth command with HOME set to a home holding the real programs' sign-ins, and
// CLAUDE_CONFIG_DIR as given (nullopt: unset).
ProgramRun fake_claude_auth(const ScratchDir& dir, const std::optional<std::string>& config_dir,
                            const std::string& command) {
  std::vector<std::string> env = {"CLAUDE_CONFIG_DIR", "ANTHROPIC_CONFIG_DIR", "HOME=" + (dir / "home").string()};
  if (config_dir) env.push_back("CLAUDE_CONFIG_DIR=" + *config_dir);
  return vellicor::testing::run_program_with(env, {VELLICOR_FAKE_CLAUDE, "auth", command}, dir / "input");
}

TEST(FakeClaudeAuth, WithoutItsFolderVariableItRefusesAndLeavesTheRealFoldersAlone) {
  ScratchDir dir;
  vellicor::testing::write_real_sign_ins(dir / "home");
  const auto before = tree_contents(dir / "home");
  for (const std::optional<std::string>& config_dir : {std::optional<std::string>(), std::optional<std::string>("")}) {
    for (const char* command : {"status", "login", "logout"}) {
      SCOPED_TRACE(std::string(command) +
                   (config_dir ? " with CLAUDE_CONFIG_DIR empty" : " without CLAUDE_CONFIG_DIR"));
      const auto run = fake_claude_auth(dir, config_dir, command);
      EXPECT_EQ(run.exit_code, 2) << run.output;
      EXPECT_NE(run.output.find("fake-claude: CLAUDE_CONFIG_DIR is not set"), std::string::npos) << run.output;
      EXPECT_EQ(tree_contents(dir / "home"), before);
    }
  }
}

TEST(FakeClaudeAuth, WithItsFolderVariableItSignsInAndOutThereOnly) {
  ScratchDir dir;
  vellicor::testing::write_real_sign_ins(dir / "home");
  const auto before = tree_contents(dir / "home");
  const fs::path profile = dir / "profile/claude";
  const auto login = fake_claude_auth(dir, profile.string(), "login");
  ASSERT_EQ(login.exit_code, 0) << login.output;
  EXPECT_EQ(read_file_or_empty(profile / ".credentials.json"), "{\"simulated\":true}");
  const auto status = fake_claude_auth(dir, profile.string(), "status");
  EXPECT_EQ(status.exit_code, 0) << status.output;
  EXPECT_NE(status.output.find("\"configDirectory\": \"" + profile.string() + "\""), std::string::npos)
      << status.output;
  const auto logout = fake_claude_auth(dir, profile.string(), "logout");
  ASSERT_EQ(logout.exit_code, 0) << logout.output;
  EXPECT_FALSE(fs::exists(profile / ".credentials.json"));
  EXPECT_EQ(fake_claude_auth(dir, profile.string(), "status").exit_code, 1);
  EXPECT_EQ(tree_contents(dir / "home"), before);
}

}  // namespace
