#include "core/profiles/profile_dirs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "core/base/files.h"
#include "core/testing/kit.h"

namespace vellicor::profiles {

using records::LoginProfile;

namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(NewLoginProfile, IdIsProviderAndEightHexDigitsInsideTheProfilesFolder) {
  const auto a = new_login_profile("/data/profiles", "codex", "Work");
  const auto b = new_login_profile("/data/profiles", "codex", "Work");
  EXPECT_TRUE(std::regex_match(a.id, std::regex("codex-[0-9a-f]{8}"))) << a.id;
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.provider, "codex");
  EXPECT_EQ(a.label, "Work");
  EXPECT_EQ(a.dir, fs::path("/data/profiles") / a.id);
}

TEST(ClaudeConfigDirs, ClaudeThenAnthropic) {
  LoginProfile p{"claude-0a1b2c3d", "claude", "", "/d/profiles/claude-0a1b2c3d"};
  const auto dirs = claude_config_dirs(p);
  EXPECT_EQ(dirs[0], fs::path("/d/profiles/claude-0a1b2c3d/claude"));
  EXPECT_EQ(dirs[1], fs::path("/d/profiles/claude-0a1b2c3d/anthropic"));
}

TEST(PrepareProfileDir, CodexConfigIsWrittenOnlyOverMissingOldOrUnreadableText) {
  EXPECT_EQ(kCodexConfigText,
            "# Written by Brenmoor. Non-secret.\n"
            "# Sign-in tokens go to the system keyring, one entry per profile.\n"
            "cli_auth_credentials_store = \"auto\"\n");
  EXPECT_EQ(kOldCodexConfigText.size(), 71u);
  const std::string current(kCodexConfigText);
  const std::string old(kOldCodexConfigText);
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, current},
      {"older text", old, current},
      {"older text and one more line feed", old + "\n", old + "\n"},
      {"older text with CRLF", "# Written by Vellicor. Non-secret.\r\ncli_auth_credentials_store = \"file\"\r\n",
       "# Written by Vellicor. Non-secret.\r\ncli_auth_credentials_store = \"file\"\r\n"},
      {"invalid UTF-8", std::string("model = \"\xff\"\n"), current},
      {"the user's own", "model = \"o3\"\n", "model = \"o3\"\n"},
      {"empty", "", ""},
      {"current", current, current},
  };
  for (const char* provider : {"codex", "fake-codex"}) {
    for (const auto& c : cases) {
      ScratchDir tmp;
      const auto profile = new_login_profile(tmp.path() / "profiles", provider, "");
      const auto config = profile.dir / "codex" / "config.toml";
      if (c.before) {
        fs::create_directories(config.parent_path());
        testing::write_file(config, *c.before);
      }
      ASSERT_TRUE(prepare_profile_dir(profile)) << c.what;
      EXPECT_EQ(read_file_or_empty(config), c.after) << provider << ": " << c.what;
      EXPECT_FALSE(fs::exists(profile.dir / "claude"));
    }
  }
}

TEST(PrepareProfileDir, ClaudeProfilesGetBothFoldersAndNoConfig) {
  for (const char* provider : {"claude", "fake-claude"}) {
    ScratchDir tmp;
    const auto profile = new_login_profile(tmp.path() / "profiles", provider, "");
    ASSERT_TRUE(prepare_profile_dir(profile));
    EXPECT_TRUE(fs::is_directory(profile.dir / "claude"));
    EXPECT_TRUE(fs::is_directory(profile.dir / "anthropic"));
    EXPECT_FALSE(fs::exists(profile.dir / "codex"));
  }
}

TEST(PrepareProfileDir, OtherProvidersGetTheirFolderOnly) {
  ScratchDir tmp;
  const auto profile = new_login_profile(tmp.path() / "profiles", "Codex", "");  // case counts
  ASSERT_TRUE(prepare_profile_dir(profile));
  EXPECT_TRUE(fs::is_directory(profile.dir));
  EXPECT_TRUE(fs::is_empty(profile.dir));
}

TEST(PrepareProfileDir, FileSystemErrorsAreReturned) {
  ScratchDir tmp;
  testing::write_file(tmp.path() / "profiles", "a file where the folder should be");
  for (const char* provider : {"codex", "claude", "other"}) {
    const auto profile = new_login_profile(tmp.path() / "profiles", provider, "");
    auto result = prepare_profile_dir(profile);
    ASSERT_FALSE(result) << provider;
    EXPECT_EQ(result.error(), std::errc::not_a_directory) << provider;
  }
}

}  // namespace
}  // namespace vellicor::profiles
