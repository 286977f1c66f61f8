/*
 * Runs profile preparation against scratch folders and checks what is left on disk, what is said
 * on standard error and which error comes back. Each disk test builds a record with
 * `new_login_profile`, which creates nothing, lays out the starting state by hand, then calls
 * `prepare_profile_dir`. For Codex profiles the central question is whether an existing
 * config.toml is left alone, replaced, or first moved aside; `set_aside_in` collects the moved
 * files so that their number and content can be compared. The remaining tests cover the other
 * providers and failures of the file system.
 */
#include "core/profiles/profile_dirs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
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
  // Provider and label are the same in both calls, so the random suffix alone tells the ids apart.
  // Eight hex digits give about 4.3 billion values, which makes a chance repeat very unlikely.
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.provider, "codex");
  EXPECT_EQ(a.label, "Work");
  EXPECT_EQ(a.dir, fs::path("/data/profiles") / a.id);
}

TEST(ClaudeConfigDirs, ClaudeThenAnthropic) {
  // The braces fill id, provider, label and dir in that order. The expected folders come from dir
  // alone, and none of them has to exist.
  LoginProfile p{"claude-0a1b2c3d", "claude", "", "/d/profiles/claude-0a1b2c3d"};
  const auto dirs = claude_config_dirs(p);
  EXPECT_EQ(dirs[0], fs::path("/d/profiles/claude-0a1b2c3d/claude"));
  EXPECT_EQ(dirs[1], fs::path("/d/profiles/claude-0a1b2c3d/anthropic"));
}

// The files that prepare_profile_dir set aside in a Codex folder: name -> content.
std::map<std::string, std::string> set_aside_in(const fs::path& folder) {
  // Matching on the prefix with its trailing "-" leaves out config.toml itself and allows for the
  // varying number at the end of the name. The folder must exist, since this form of
  // `directory_iterator` throws when it cannot open it.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("config.toml.unreadable-")) out[name] = read_file_or_empty(entry.path());
  }
  return out;
}

TEST(PrepareProfileDir, CodexConfigIsWrittenOnlyOverMissingOldOrUnreadableText) {
  EXPECT_EQ(kCodexConfigText,
            "# Written by Brenmoor. Non-secret.\n"
            "# Sign-in tokens go to the system keyring, one entry per profile.\n"
            "cli_auth_credentials_store = \"auto\"\n");
  // The first line has 35 bytes and the second 36, line feeds included. Older files are recognised
  // by an exact match, so an accidental edit of the constant would leave them unreplaced; the
  // count catches edits that change its length.
  EXPECT_EQ(kOldCodexConfigText.size(), 71u);
  const std::string current(kCodexConfigText);
  const std::string old(kOldCodexConfigText);
  // 0xE9 is a whole letter in Latin-1, but in UTF-8 it begins a three-byte sequence, and the plain
  // "g" or "q" after it cannot continue one. Those letters are not hex digits either, so each
  // escape in the literal ends where it should.
  const std::string latin1 = "# r\xe9glages de l'\xe9quipe\nmodel = \"o3\"\nsandbox_mode = \"workspace-write\"\n";
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file
    std::string after;
    bool set_aside;  // the user's file is first kept as config.toml.unreadable-<ms>
  };
  // One byte decides between ours and the user's: the older text with an extra line feed has 72
  // bytes, no longer matches and is kept. An empty file exists and is valid UTF-8, so it counts as
  // the user's choice and stays empty.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, current, false},
      {"older text", old, current, false},
      {"older text and one more line feed", old + "\n", old + "\n", false},
      {"older text with CRLF", "# Written by Vellicor. Non-secret.\r\ncli_auth_credentials_store = \"file\"\r\n",
       "# Written by Vellicor. Non-secret.\r\ncli_auth_credentials_store = \"file\"\r\n", false},
      {"invalid UTF-8", std::string("model = \"\xff\"\n"), current, true},
      {"a Latin-1 comment", latin1, current, true},
      {"the user's own", "model = \"o3\"\n", "model = \"o3\"\n", false},
      {"empty", "", "", false},
      {"current", current, current, false},
  };
  for (const char* provider : {"codex", "fake-codex"}) {
    for (const auto& c : cases) {
      ScratchDir tmp;
      const auto profile = new_login_profile(tmp.path() / "profiles", provider, "");
      const auto config = profile.dir / "codex" / "config.toml";
      // Without a starting file the codex folder is not made here either, so the "missing" case
      // also shows that preparation creates the whole chain of folders.
      if (c.before) {
        fs::create_directories(config.parent_path());
        testing::write_file(config, *c.before);
      }
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(prepare_profile_dir(profile)) << c.what;
      // Reading the text also ends the capture. GoogleTest allows one capture of standard error at
      // a time, so this has to happen before the next round starts another.
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(read_file_or_empty(config), c.after) << provider << ": " << c.what;
      EXPECT_FALSE(fs::exists(profile.dir / "claude"));
      const auto kept = set_aside_in(config.parent_path());
      if (!c.set_aside) {
        EXPECT_TRUE(kept.empty()) << provider << ": " << c.what;
        EXPECT_EQ(said, "") << provider << ": " << c.what;
        continue;
      }
      // The user's exact bytes, and a line that names both files.
      ASSERT_EQ(kept.size(), 1u) << provider << ": " << c.what;
      // Comparing with the starting bytes, invalid ones included, shows that the file was moved as
      // it was and not converted on the way.
      EXPECT_EQ(kept.begin()->second, *c.before) << provider << ": " << c.what;
      EXPECT_EQ(said, "vellicor: " + config.string() + " could not be read as UTF-8 text; it was kept as " +
                          (config.parent_path() / kept.begin()->first).string() + " and replaced\n")
          << provider << ": " << c.what;
      // The next preparation finds Brenmoor's text and keeps nothing more.
      ASSERT_TRUE(prepare_profile_dir(profile)) << c.what;
      EXPECT_EQ(set_aside_in(config.parent_path()).size(), 1u) << provider << ": " << c.what;
    }
  }
}

// A config.toml that cannot be read at all (here a folder of that name, which even the superuser
// cannot read as a file) is set aside whole before it is replaced.
TEST(PrepareProfileDir, AnUnreadableCodexConfigIsSetAsideWhole) {
  ScratchDir tmp;
  const auto profile = new_login_profile(tmp.path() / "profiles", "codex", "");
  const auto config = profile.dir / "codex" / "config.toml";
  // Writing a file below config.toml makes config.toml itself a folder. Reading it then fails with
  // something other than "no such file", which sends preparation down the set-aside path and not
  // the one for a missing file.
  testing::write_file(config / "notes.txt", "mine");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(prepare_profile_dir(profile));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("it was kept as"), std::string::npos);
  // The rename has freed the name, so a regular file can now stand where the folder was.
  EXPECT_EQ(read_file_or_empty(config), kCodexConfigText);
  const auto kept = set_aside_in(config.parent_path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file_or_empty(config.parent_path() / kept.begin()->first / "notes.txt"), "mine");
}

// When the user's file cannot be moved aside, it is not replaced either: the error is returned. The
// folder is made read-only for a user; the superuser, who renames in any such folder, gets an
// immutable one (chattr), where nothing can be renamed.
TEST(PrepareProfileDir, ACodexConfigThatCannotBeSetAsideIsNotReplaced) {
  ScratchDir tmp;
  const auto profile = new_login_profile(tmp.path() / "profiles", "codex", "");
  const auto config = profile.dir / "codex" / "config.toml";
  const std::string latin1 = "# r\xe9glages\n";
  testing::write_file(config, latin1);
  const fs::path folder = config.parent_path();
  const bool superuser = ::geteuid() == 0;
  if (superuser) {
    if (auto locked = testing::run_program({"chattr", "+i", folder.string()}); locked.exit_code != 0) {
      GTEST_SKIP() << "no immutable folders here: " << locked.output;
    }
  } else {
    // Read and search rights remain, so the config can still be read and found to be invalid
    // UTF-8. What is missing is the write right that a rename inside the folder needs, so the
    // failure comes at exactly that step.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto result = prepare_profile_dir(profile);
  // The folder is unlocked before anything is asserted: a failed ASSERT_ leaves the test at once,
  // and a folder still locked could not be cleaned up.
  if (superuser) {
    testing::run_or_throw({"chattr", "-i", folder.string()});
  } else {
    fs::permissions(folder, fs::perms::owner_all);
  }
  ASSERT_FALSE(result);
  // The two ways of locking fail differently on Linux: a folder without the write right gives
  // "permission denied", an immutable one "operation not permitted".
  EXPECT_TRUE(result.error() == std::errc::permission_denied || result.error() == std::errc::operation_not_permitted)
      << result.error().message();
  EXPECT_EQ(read_file_or_empty(config), latin1);
  EXPECT_TRUE(set_aside_in(folder).empty());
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
  // The capital C matches neither provider group, so preparation falls through to its last branch,
  // which creates the profile's own folder and nothing inside it.
  const auto profile = new_login_profile(tmp.path() / "profiles", "Codex", "");  // case counts
  ASSERT_TRUE(prepare_profile_dir(profile));
  EXPECT_TRUE(fs::is_directory(profile.dir));
  EXPECT_TRUE(fs::is_empty(profile.dir));
}

TEST(PrepareProfileDir, FileSystemErrorsAreReturned) {
  ScratchDir tmp;
  // A regular file where a parent folder is needed makes every folder creation below it fail, even
  // for the superuser.
  testing::write_file(tmp.path() / "profiles", "a file where the folder should be");
  // One provider for each branch of `prepare_profile_dir`, since each creates its folders by a
  // call of its own.
  for (const char* provider : {"codex", "claude", "other"}) {
    const auto profile = new_login_profile(tmp.path() / "profiles", provider, "");
    auto result = prepare_profile_dir(profile);
    ASSERT_FALSE(result) << provider;
    EXPECT_EQ(result.error(), std::errc::not_a_directory) << provider;
  }
}

}  // namespace
}  // namespace vellicor::profiles
