// `fake-codex login` and `fake-codex app-server` run by hand: without CODEX_HOME they refuse and leave
// the real Codex's ~/.codex as it is; with it they sign in and out in that folder only.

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

// Requests that read, write and remove the sign-in.
constexpr const char* kSignInRequests =
    "{\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
    "{\"id\":2,\"method\":\"account/read\",\"params\":{}}\n"
    "{\"id\":3,\"method\":\"account/login/start\",\"params\":{\"type\":\"chatgpt\"}}\n"
    "{\"id\":4,\"method\":\"account/logout\",\"params\":{}}\n";

// The simulator with HOME set to a home holding the real programs' sign-ins, CODEX_HOME as given
// (nullopt: unset) and `input` on its standard input.
ProgramRun fake_codex(const ScratchDir& dir, const std::optional<std::string>& codex_home,
                      const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> env = {"CODEX_HOME", "HOME=" + (dir / "home").string(), "VELLICOR_FAKE_CODEX_LOGIN_MS=0"};
  if (codex_home) env.push_back("CODEX_HOME=" + *codex_home);
  std::vector<std::string> argv = {VELLICOR_FAKE_CODEX};
  argv.insert(argv.end(), args.begin(), args.end());
  return vellicor::testing::run_program_with(env, argv, dir / "input", input);
}

TEST(FakeCodexHome, WithoutCodexHomeItRefusesAndLeavesTheRealFoldersAlone) {
  ScratchDir dir;
  vellicor::testing::write_real_sign_ins(dir / "home");
  const auto before = tree_contents(dir / "home");
  const struct {
    std::vector<std::string> args;
    std::string input;
  } commands[] = {{{"login"}, ""}, {{"login", "--with-api-key"}, "sk-test\n"}, {{"app-server"}, kSignInRequests}};
  for (const std::optional<std::string>& codex_home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(command.args.back() + (codex_home ? " with CODEX_HOME empty" : " without CODEX_HOME"));
      const auto run = fake_codex(dir, codex_home, command.args, command.input);
      EXPECT_EQ(run.exit_code, 2) << run.output;
      EXPECT_NE(run.output.find("fake-codex: CODEX_HOME is not set"), std::string::npos) << run.output;
      EXPECT_EQ(tree_contents(dir / "home"), before);
    }
  }
}

TEST(FakeCodexHome, WithCodexHomeItSignsInAndOutThereOnly) {
  ScratchDir dir;
  vellicor::testing::write_real_sign_ins(dir / "home");
  const auto before = tree_contents(dir / "home");
  const fs::path profile = dir / "profile/codex";
  const auto login = fake_codex(dir, profile.string(), {"login", "--with-api-key"}, "sk-test\n");
  ASSERT_EQ(login.exit_code, 0) << login.output;
  EXPECT_EQ(read_file_or_empty(profile / "auth.json"), "{\"type\":\"apiKey\"}\n");
  const auto served = fake_codex(dir, profile.string(), {"app-server"}, kSignInRequests);
  ASSERT_EQ(served.exit_code, 0) << served.output;
  EXPECT_NE(served.output.find("\"codexHome\":\"" + profile.string() + "\""), std::string::npos) << served.output;
  EXPECT_NE(served.output.find("\"account\":{\"type\":\"apiKey\"}"), std::string::npos) << served.output;
  EXPECT_FALSE(fs::exists(profile / "auth.json")) << served.output;
  EXPECT_EQ(tree_contents(dir / "home"), before);
}

}  // namespace
