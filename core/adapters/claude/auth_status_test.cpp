/*
 * Tests the sign-in check on two levels. The parser is fed a table of status texts together with a
 * flag for the credential file, one row per outcome or edge case. The coroutine is then run to its
 * end through a fixture, against the simulated agent and small shell scripts that misbehave on
 * purpose or record what they were given. Scratch folders hold the profiles and scripts.
 */
#include "core/adapters/claude/auth_status.h"

#include <gtest/gtest.h>

#include "core/adapters/claude/test_support.h"
#include "core/testing/block_on.h"

namespace vellicor::claude {

using records::ProfileStatus;

namespace {

using testing::block_on;
using testing::ScratchDir;

// Repeated word for word from the parser, because the status comparison includes the message; a
// change there has to be made here too.
constexpr const char* kNoConfigDir =
    "This Claude Code version does not report its config directory (needs v2.1.268+), so isolation can't be "
    "verified.";
constexpr const char* kNoCredentials =
    "Signed in, but no credential file in the profile directory; the login may come from elsewhere.";

TEST(ParseClaudeAuthStatus, EveryOutcome) {
  ScratchDir dir;
  const auto folder = dir / "profiles" / "claude-1" / "claude";
  std::filesystem::create_directories(folder);
  const std::string here = folder.string();
  // The same folder written another way: canonical forms are compared.
  const std::string here_indirect = (dir / "profiles" / "claude-1" / "anthropic" / ".." / "claude").string();
  // The indirect path goes through `anthropic/..`, so that folder is created for the path to
  // resolve on disk.
  std::filesystem::create_directories(dir / "profiles" / "claude-1" / "anthropic");
  // `members` must be empty or start with a comma, as it follows the first member directly:
  // `,"loggedIn":true` gives `{"configDirectory":"<folder>","loggedIn":true}`.
  auto object = [&](const std::string& members) { return "{\"configDirectory\":\"" + here + "\"" + members + "}"; };

  struct Case {
    const char* name;
    std::string text;
    bool credentials;
    ProfileStatus expected;
  };
  // Several rows would pass a later test and so pin the order of checks: "no configDirectory" is
  // signed in with credentials present, yet must come out as unsupported. The rows that leave out
  // a plan expect an empty account.
  const Case cases[] = {
      {"not JSON", "Not logged in", false, ProfileStatus::error("`claude auth status` did not return JSON")},
      {"a text line before the JSON", "Checking…\n" + object(R"(,"loggedIn":true,"authMethod":"api_key")"), true,
       ProfileStatus::error("`claude auth status` did not return JSON")},
      {"not an object", "[1,2]", true, ProfileStatus::unsupported(kNoConfigDir)},
      {"no configDirectory", R"({"loggedIn":true,"authMethod":"claude.ai"})", true,
       ProfileStatus::unsupported(kNoConfigDir)},
      {"configDirectory not a string", R"({"loggedIn":true,"authMethod":"claude.ai","configDirectory":7})", true,
       ProfileStatus::unsupported(kNoConfigDir)},
      {"another folder", R"({"loggedIn":true,"authMethod":"claude.ai","configDirectory":"/home/you/.claude"})", true,
       ProfileStatus::unsupported("Claude Code used another config directory (/home/you/.claude).")},
      {"signed out", object(R"(,"loggedIn":false,"authMethod":"none")"), true, ProfileStatus::signed_out()},
      {"loggedIn as the string true", object(R"(,"loggedIn":"true","authMethod":"claude.ai")"), true,
       ProfileStatus::signed_out()},
      {"authMethod missing", object(R"(,"loggedIn":true)"), true, ProfileStatus::signed_out()},
      {"authMethod not a string", object(R"(,"loggedIn":true,"authMethod":1)"), true, ProfileStatus::signed_out()},
      {"method none", object(R"(,"loggedIn":true,"authMethod":"none")"), true, ProfileStatus::signed_out()},
      {"api key, no credentials file needed",
       object(R"(,"loggedIn":true,"authMethod":"api_key","subscriptionType":"team")"), false,
       ProfileStatus::signed_in("api_key", "team")},
      {"claude.ai with credentials, blanks around, no plan",
       " \n\t" + object(R"(,"loggedIn":true,"authMethod":"claude.ai")") + "\r\n  ", true,
       ProfileStatus::signed_in("claude.ai", std::nullopt)},
      {"claude.ai with plan", object(R"(,"loggedIn":true,"authMethod":"claude.ai","subscriptionType":"max")"), true,
       ProfileStatus::signed_in("claude.ai", "max")},
      {"claude.ai, folder written another way",
       R"({"loggedIn":true,"authMethod":"claude.ai","configDirectory":")" + here_indirect + "\"}", true,
       ProfileStatus::signed_in("claude.ai", std::nullopt)},
      {"claude.ai without credentials", object(R"(,"loggedIn":true,"authMethod":"claude.ai")"), false,
       ProfileStatus::unsupported(kNoCredentials)},
      {"another method", object(R"(,"loggedIn":true,"authMethod":"oauth_token")"), true,
       ProfileStatus::unsupported("Credential source 'oauth_token' is outside this profile (environment, helper script "
                                  "or managed settings).")},
      {"empty method", object(R"(,"loggedIn":true,"authMethod":"")"), true,
       ProfileStatus::unsupported("Credential source '' is outside this profile (environment, helper script or "
                                  "managed settings).")},
  };
  // The row's name is added to a failure message, since the loop would otherwise not tell which
  // case broke.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_claude_auth_status(c.text, folder, c.credentials), c.expected) << c.name;
  }
}

// Gives each test its own runtime and scratch profile, so a sign-in made in one test cannot be
// seen by another.
class CheckClaudeStatus : public ::testing::Test {
 protected:
  async::Runtime rt_{2};
  ClaudeScratch s_;

  ProfileStatus check(const std::filesystem::path& program,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // Blocks the test thread until the coroutine has finished; `value()` throws, and so fails the
    // test, if no result came back.
    return block_on(rt_, check_claude_status(program, s_.profile, limit)).value();
  }
};

TEST_F(CheckClaudeStatus, SimulatorSignedOutThenSignedIn) {
  // Signed out, fake-claude exits with 1: the exit code does not decide.
  EXPECT_EQ(check(fake_claude_program()), ProfileStatus::signed_out());
  // Preparing the profile is part of the check, so this folder exists after the first call
  // although the test never made it.
  EXPECT_TRUE(std::filesystem::is_directory(s_.profile.dir / "anthropic"));
  // The login runs outside the check, so it is pointed at the profile's config folder by hand. The
  // second check can only report "claude.ai" if a credential file now lies there.
  const auto run = testing::run_program(
      {"env", "CLAUDE_CONFIG_DIR=" + s_.config_dir().string(), fake_claude_program().string(), "auth", "login"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(check(fake_claude_program()), ProfileStatus::signed_in("claude.ai", "fake"));
}

TEST_F(CheckClaudeStatus, FailuresBecomeErrorStates) {
  // This script exits with 0, so the error must come from its output and not from the exit code.
  const auto garbage = s_.dir / "garbage";
  testing::write_script(garbage, "echo 'Welcome to Claude'\nexit 0\n");
  EXPECT_EQ(check(garbage), ProfileStatus::error("`claude auth status` did not return JSON"));

  const auto slow = s_.dir / "slow";
  // `exec` replaces the shell, so the started process is itself the sleep that outlasts the 200 ms
  // limit.
  testing::write_script(slow, "exec sleep 30\n");
  EXPECT_EQ(check(slow, std::chrono::milliseconds(200)), ProfileStatus::error("`claude auth status` timed out"));

  const auto missing = s_.dir / "no-such-program";
  const auto status = check(missing);
  // Stops the test here when the state is not an error, as the next statement dereferences the
  // pointer.
  ASSERT_NE(status.get_if<ProfileStatus::Error>(), nullptr);
  // Only the start of the message is compared; the rest is the run's own error text.
  EXPECT_TRUE(status.get_if<ProfileStatus::Error>()->message.starts_with("could not run " + missing.string() + ": "))
      << status.get_if<ProfileStatus::Error>()->message;
}

TEST_F(CheckClaudeStatus, ProfileFolderThatCannotBePrepared) {
  // A plain file takes the folder's path, so preparation fails before any program is started.
  testing::write_file(s_.profile.dir, "a file where the profile folder should be");
  const auto status = check(fake_claude_program());
  ASSERT_NE(status.get_if<ProfileStatus::Error>(), nullptr);
  EXPECT_TRUE(status.get_if<ProfileStatus::Error>()->message.starts_with("profile directory: "));
}

TEST_F(CheckClaudeStatus, ChildSeesTheProfileFoldersAndNoCredentials) {
  // Both variables are set in the test's own environment, from which the child must not inherit
  // them: the key has to vanish and the folder has to be replaced.
  testing::ScopedEnv key("ANTHROPIC_API_KEY", "sk-secret");
  testing::ScopedEnv dir("CLAUDE_CONFIG_DIR", "/home/you/.claude");
  const auto dump = s_.dir / "env.txt";
  const auto probe = s_.dir / "probe";
  // The probe saves its environment, then reports the config folder it was given. Had the outer
  // value leaked through, the folders would differ and the result would be unsupported instead of
  // signed out.
  testing::write_script(probe, "env > '" + dump.string() +
                                   "'\nprintf '{\"configDirectory\":\"%s\",\"loggedIn\":false}' "
                                   "\"$CLAUDE_CONFIG_DIR\"\n");
  EXPECT_EQ(check(probe), ProfileStatus::signed_out());
  const std::string env = testing::run_program({"cat", dump.string()}).output;
  // The closing newline makes the whole value match, not just its beginning.
  EXPECT_NE(env.find("CLAUDE_CONFIG_DIR=" + s_.config_dir().string() + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ANTHROPIC_CONFIG_DIR=" + (s_.profile.dir / "anthropic").string() + "\n"), std::string::npos);
  // Searched without `=`, so even an empty variable of that name would fail the test.
  EXPECT_EQ(env.find("ANTHROPIC_API_KEY"), std::string::npos);
}

}  // namespace
}  // namespace vellicor::claude
