/*
 * Checks the computed changes to a child's environment without starting a child. Most tests pass a
 * hand-written `os::Environment`, so the variables of the machine running them do not matter; the
 * last one uses the overload that reads the real process. They go from the rule for a single name,
 * through the ordered list of credential names, to the full result for each provider. Sizes are
 * compared with `git::repository_env_names()` rather than a number, so that list can grow without
 * breaking them.
 */
#include "core/profiles/profile_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/git/repository_env.h"
#include "core/testing/kit.h"

namespace vellicor::profiles {

using records::LoginProfile;

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::Pair;

// clang-format off
const std::vector<std::string> kFixed = {
    "ANTHROPIC_API_KEY",       "ANTHROPIC_AUTH_TOKEN",    "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_PROFILE",
    "ANTHROPIC_FEDERATION_RULE_ID", "ANTHROPIC_ORGANIZATION_ID", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY", "OPENAI_API_KEY",          "CODEX_API_KEY",           "CODEX_ACCESS_TOKEN",
    "CODEX_AUTH",              "CODEX_HOME",              "CLAUDE_CONFIG_DIR",       "ANTHROPIC_CONFIG_DIR",
};
// clang-format on

TEST(IsCredentialEnvName, PrefixesIgnoreAsciiCaseWithOneException) {
  // The near misses mark the edges of the rule: ANTHROPIC lacks the underscore of its prefix,
  // XANTHROPIC_KEY has the prefix but not at the start, and the git-bash exception ends as soon as
  // a suffix is added.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ANTHROPIC_API_KEY", true},
      {"anthropic_base_url", true},
      {"Claude_Api_Key", true},
      {"openai_base_url", true},
      {"CODEX_HOME", true},
      {"codex_home", true},
      {"AWS_BEARER_TOKEN_BEDROCK", true},
      {"AWS_BEARER_TOKEN_BEDROCK_X", true},
      {"CLAUDE_CODE_GIT_BASH_PATH", false},
      {"claude_code_git_bash_path", false},
      {"CLAUDE_CODE_GIT_BASH_PATH_2", true},
      {"ANTHROPIC", false},
      {"XANTHROPIC_KEY", false},
      {"AWS_ACCESS_KEY_ID", false},
      {"PATH", false},
      {"", false},
  };
  for (const auto& [name, credential] : cases) EXPECT_EQ(is_credential_env_name(name), credential) << name;
}

TEST(CredentialEnvNames, InheritedSpellingsFirstThenMissingFixedNames) {
  // Three of the five variables are credentials and keep their order and spelling. Two of them
  // stand for fixed names despite their case, so 14 of the 16 fixed names follow, 17 in all.
  os::Environment env({"PATH=/bin", "codex_home=/x", "Anthropic_Api_Key=k", "OPENAI_BASE_URL=u", "HOME=/h"});
  const auto names = credential_env_names(env);
  std::vector<std::string> expected = {"codex_home", "Anthropic_Api_Key", "OPENAI_BASE_URL"};
  for (const auto& f : kFixed) {
    if (f != "CODEX_HOME" && f != "ANTHROPIC_API_KEY") expected.push_back(f);
  }
  EXPECT_EQ(names, expected);
  // With nothing inherited, the result is the fixed list alone. This ties `kFixed` to the
  // program's own table, order included, which the other tests here rely on.
  EXPECT_EQ(credential_env_names(os::Environment()), kFixed);
}

// The id suffix is fixed, not random, so that the tests can write out the expected folders in
// full.
LoginProfile profile(const std::string& provider) {
  return {provider + "-0a1b2c3d", provider, "", "/data/profiles/" + provider + "-0a1b2c3d"};
}

TEST(ProfileEnv, ClaudeProfileHidesCredentialsAndPointsAtItsFolders) {
  // Four of these five names are credentials; the git-bash path is the exception. Three of the
  // four are also fixed names, which leaves 16 - 3 = 13 to add. There is no PATH, and none is
  // expected among the variables that are set.
  os::Environment env({"ANTHROPIC_API_KEY=secret", "anthropic_base_url=http://x", "CLAUDE_CODE_GIT_BASH_PATH=/b",
                       "CODEX_HOME=/elsewhere", "CLAUDE_CONFIG_DIR=/mine"});
  for (const char* provider : {"claude", "fake-claude"}) {
    const auto pe = profile_env(profile(provider), "/usr/bin/" + std::string(provider), env);
    // `ElementsAre` compares in order and `set` is a map sorted by name, so ANTHROPIC_CONFIG_DIR
    // comes first although the code sets it second. It also fails on any extra variable.
    EXPECT_THAT(
        pe.set,
        ElementsAre(Pair("ANTHROPIC_CONFIG_DIR", "/data/profiles/" + std::string(provider) + "-0a1b2c3d/anthropic"),
                    Pair("CLAUDE_CONFIG_DIR", "/data/profiles/" + std::string(provider) + "-0a1b2c3d/claude")));
    EXPECT_THAT(pe.remove, IsSupersetOf({"ANTHROPIC_API_KEY", "anthropic_base_url", "CODEX_HOME", "OPENAI_API_KEY"}));
    EXPECT_THAT(pe.remove, Not(Contains("CLAUDE_CODE_GIT_BASH_PATH")));
    EXPECT_THAT(pe.remove, Not(Contains("CLAUDE_CONFIG_DIR")));
    EXPECT_THAT(pe.remove, Not(Contains("ANTHROPIC_CONFIG_DIR")));
    // Four inherited names and the thirteen fixed ones not among them, less the two that are set;
    // then git's variables that name a repository.
    EXPECT_EQ(pe.remove.size(), 4u + 13u - 2u + git::repository_env_names().size());
  }
}

TEST(ProfileEnv, CodexProfileRemovesOtherSpellingsButSetsItsHome) {
  os::Environment env({"codex_home=/x", "CLAUDE_CONFIG_DIR=/c"});
  const auto pe = profile_env(profile("codex"), "/usr/bin/codex", env);
  EXPECT_THAT(pe.set, ElementsAre(Pair("CODEX_HOME", "/data/profiles/codex-0a1b2c3d/codex")));
  // The inherited spelling is removed; the fixed CODEX_HOME is not added since codex_home stood for it.
  EXPECT_EQ(pe.remove.front(), "codex_home");
  // Nothing is lost by its absence: the child gets CODEX_HOME from `set`, which replaces whatever
  // value was there.
  EXPECT_THAT(pe.remove, Not(Contains("CODEX_HOME")));
  EXPECT_THAT(pe.remove, IsSupersetOf({"CLAUDE_CONFIG_DIR", "ANTHROPIC_CONFIG_DIR"}));
}

TEST(ProfileEnv, OtherProvidersSetNothingAndRemoveEveryCredential) {
  // The inherited OPENAI_API_KEY is itself a fixed name, so it is counted once and the total stays
  // at 16 plus git's names.
  const auto pe = profile_env(profile("gemini"), "/usr/bin/gemini", os::Environment({"OPENAI_API_KEY=k"}));
  EXPECT_TRUE(pe.set.empty());
  EXPECT_EQ(pe.remove.size(), kFixed.size() + git::repository_env_names().size());
}

TEST(ProfileEnv, EveryProviderHidesGitsVariablesThatNameARepository) {
  // The first three git variables point at a repository, its work tree or its index. The last two
  // hold the user's settings and a limit on the search for a repository, and must still reach the
  // agent.
  const os::Environment env({"PATH=/usr/bin", "GIT_DIR=/home/u/.dotfiles", "GIT_WORK_TREE=/home/u",
                             "GIT_INDEX_FILE=/home/u/.dotfiles/index", "GIT_CONFIG_GLOBAL=/home/u/.gitconfig",
                             "GIT_CEILING_DIRECTORIES=/home"});
  for (const char* provider : {"claude", "fake-claude", "codex", "fake-codex", "gemini"}) {
    const auto pe = profile_env(profile(provider), "/usr/bin/" + std::string(provider), env);
    EXPECT_THAT(pe.remove, IsSupersetOf(git::repository_env_names())) << provider;
    EXPECT_THAT(pe.remove, Not(Contains("GIT_CONFIG_GLOBAL"))) << provider;
    EXPECT_THAT(pe.remove, Not(Contains("GIT_CEILING_DIRECTORIES"))) << provider;
  }
}

TEST(ProfileEnv, AProgramFoundOutsidePathPutsItsFolderInFront) {
  const os::Environment env({"PATH=/usr/bin:/bin", "HOME=/home/u"});
  // The program's folder is not among /usr/bin and /bin, so it is put before them, joined by a
  // colon. The second call below finds its program in /usr/bin, which is already listed, and so
  // PATH is left to be inherited unchanged.
  const auto outside = profile_env(profile("codex"), "/home/u/.nvm/versions/node/v22.1.0/bin/codex", env);
  EXPECT_THAT(outside.set, ElementsAre(Pair("CODEX_HOME", "/data/profiles/codex-0a1b2c3d/codex"),
                                       Pair("PATH", "/home/u/.nvm/versions/node/v22.1.0/bin:/usr/bin:/bin")));
  EXPECT_THAT(outside.remove, Not(Contains("PATH")));
  const auto on_path = profile_env(profile("codex"), "/usr/bin/codex", env);
  EXPECT_FALSE(on_path.set.contains("PATH"));
}

TEST(ProfileEnv, ReadsThisProcessEnvironmentWithoutChangingIt) {
  // The variable is put into the real environment because the two-argument overload reads that
  // one. Its made-up name is caught by the ANTHROPIC_ prefix, not by the fixed list.
  testing::ScopedEnv env("ANTHROPIC_TEST_ONLY_VAR", "1");
  const auto pe = profile_env(profile("claude"), "/usr/bin/claude");
  EXPECT_THAT(pe.remove, Contains("ANTHROPIC_TEST_ONLY_VAR"));
  // The name is listed for removal, yet the process still has it: computing the changes applies
  // none of them.
  EXPECT_STREQ(::getenv("ANTHROPIC_TEST_ONLY_VAR"), "1");
}

}  // namespace
}  // namespace vellicor::profiles
