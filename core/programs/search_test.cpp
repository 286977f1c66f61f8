/*
 * Tests the program search, the child's PATH and the choice of shell. The search cases write small
 * scripts into scratch folders, point environment variables at them and compare the path found
 * with the one written. The fixture for the per-user search pins the variables which that search
 * reads, so the machine's own installs stay out of the result. Environment and current folder
 * belong to the whole process, so cases change them for a limited scope and put them back.
 */
#include "core/programs/search.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/testing/kit.h"

namespace vellicor::programs {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_file;
using testing::write_script;

// A name no real install folder holds.
constexpr const char* kName = "vellicor-search-probe";

// The first three folders fail in different ways: a folder in place of the file, mode 0644, and
// nothing there at all. The copies in "c" and "d" both qualify, so the result also shows that list
// order decides.
TEST(FindInPathList, FirstExecutableRegularFileInFolderOrder) {
  ScratchDir dir;
  fs::create_directories(dir / "a" / kName);              // a folder of that name never matches
  write_file(dir / "b" / kName, "not executable", 0644);  // nor does a file without execute permission
  write_script(dir / "c" / kName, "exit 0\n");
  write_script(dir / "d" / kName, "exit 0\n");
  const std::string list = (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "missing").string() + ":" +
                           (dir / "c").string() + ":" + (dir / "d").string();
  EXPECT_EQ(find_in_path_list(kName, list), dir / "c" / kName);
}

TEST(FindInPathList, FollowsLinks) {
  ScratchDir dir;
  write_script(dir / "real" / "prog", "exit 0\n");
  fs::create_directories(dir / "bin");
  fs::create_symlink(dir / "real" / "prog", dir / "bin" / kName);
  fs::create_symlink(dir / "nowhere", dir / "bin" / "dangling");
  // The path found is the link's own, not its target's; a link to nothing fails in stat and counts
  // as absent.
  EXPECT_EQ(find_in_path_list(kName, (dir / "bin").string()), dir / "bin" / kName);
  EXPECT_EQ(find_in_path_list("dangling", (dir / "bin").string()), std::nullopt);
}

TEST(FindInPathList, EmptyAndRelativeEntriesMeanTheCurrentFolderMadeAbsolute) {
  ScratchDir dir;
  write_script(dir / kName, "exit 0\n");
  write_script(dir / "sub" / "other", "exit 0\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // The three searches run while the scratch folder is current; the comparisons wait until the old
  // one is restored.
  const auto empty_entry = find_in_path_list(kName, "/nonexistent::/also-missing");
  const auto trailing_colon = find_in_path_list(kName, "/nonexistent:");
  const auto relative = find_in_path_list("other", "sub");
  fs::current_path(before);
  EXPECT_EQ(empty_entry, dir / kName);
  EXPECT_EQ(trailing_colon, dir / kName);
  EXPECT_EQ(relative, dir / "sub" / "other");
}

TEST(FindOnPath, UsesThisProcessPathAndNothingWhenUnset) {
  ScratchDir dir;
  write_script(dir / "bin" / kName, "exit 0\n");
  {
    ScopedEnv path("PATH", (dir / "bin").string());
    EXPECT_EQ(find_on_path(kName), dir / "bin" / kName);
  }
  {
    ScopedEnv path("PATH", std::nullopt);
    EXPECT_EQ(find_on_path(kName), std::nullopt);
  }
}

// Member order matters: `dir_` comes first because the initialisers of `home_` and `path_` use it,
// and it is destroyed last. HOME and PATH point into the scratch folder, and the other variables
// start unset so that a test begins with the default locations. /usr/local/bin is still searched
// for real, which is why the probe name must be one no install uses.
class FindAgentProgram : public ::testing::Test {
 protected:
  ScratchDir dir_;
  ScopedEnv home_{"HOME", (dir_ / "home").string()};
  ScopedEnv path_{"PATH", (dir_ / "path").string()};
  ScopedEnv prefix_{"NPM_CONFIG_PREFIX", std::nullopt};
  ScopedEnv pnpm_{"PNPM_HOME", std::nullopt};
  ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv fnm_{"FNM_DIR", std::nullopt};
  ScopedEnv mise_{"MISE_DATA_DIR", std::nullopt};
  ScopedEnv asdf_{"ASDF_DATA_DIR", std::nullopt};
  fs::path home() const { return dir_ / "home"; }
};

TEST_F(FindAgentProgram, PathWinsOverInstallFolders) {
  write_script(dir_ / "path" / kName, "exit 0\n");
  write_script(home() / ".local" / "bin" / kName, "exit 0\n");
  EXPECT_EQ(find_agent_program(kName), dir_ / "path" / kName);
}

TEST_F(FindAgentProgram, InstallFoldersInTheirOrder) {
  // Each row adds one more copy in an earlier folder; the earliest always wins.
  const std::vector<fs::path> later_first = {
      home() / ".asdf" / "installs" / "nodejs" / "22.1.0" / "bin",
      home() / ".local" / "share" / "mise" / "installs" / "node" / "22.1.0" / "bin",
      home() / ".fnm" / "node-versions" / "v22.1.0" / "installation" / "bin",
      home() / ".local" / "share" / "fnm" / "node-versions" / "v22.1.0" / "installation" / "bin",
      home() / ".local" / "share" / "fnm" / "aliases" / "default" / "bin",
      home() / ".nvm" / "versions" / "node" / "v20.0.0" / "bin",
      home() / ".local" / "share" / "pnpm",
      home() / ".volta" / "bin",
      home() / ".cargo" / "bin",
      home() / ".bun" / "bin",
      home() / ".npm-global" / "bin",
      home() / ".claude" / "local",
      home() / ".local" / "bin",
  };
  // Nothing is written yet, so a hit here would come from outside the fixture.
  EXPECT_EQ(find_agent_program(kName), std::nullopt);
  // Copies pile up from row to row: in the last one thirteen exist and ~/.local/bin still wins.
  // $NPM_CONFIG_PREFIX/bin has no row because the fixture unsets that variable, and /usr/local/bin
  // has none because it lies outside the scratch folder.
  for (const auto& folder : later_first) {
    write_script(folder / kName, "exit 0\n");
    EXPECT_EQ(find_agent_program(kName), folder / kName) << folder;
  }
}

TEST_F(FindAgentProgram, NpmPrefixAndPnpmHomeFromTheEnvironment) {
  write_script(dir_ / "prefix" / "bin" / kName, "exit 0\n");
  write_script(dir_ / "pnpm" / kName, "exit 0\n");
  {
    ScopedEnv pnpm("PNPM_HOME", (dir_ / "pnpm").string());
    // Both copies are on disk from the start, yet only the pnpm one is visible until the prefix is
    // set; then the prefix wins because it is listed earlier.
    EXPECT_EQ(find_agent_program(kName), dir_ / "pnpm" / kName);
    ScopedEnv prefix("NPM_CONFIG_PREFIX", (dir_ / "prefix").string());
    EXPECT_EQ(find_agent_program(kName), dir_ / "prefix" / "bin" / kName);
  }
}

TEST_F(FindAgentProgram, VersionManagerFoldersFromTheEnvironment) {
  const struct {
    const char* variable;
    fs::path value;
    fs::path folder;
  } cases[] = {
      {"FNM_DIR", dir_ / "fnm", dir_ / "fnm" / "node-versions" / "v22.0.0" / "installation" / "bin"},
      {"FNM_DIR", dir_ / "fnm", dir_ / "fnm" / "aliases" / "default" / "bin"},
      {"XDG_DATA_HOME", dir_ / "data", dir_ / "data" / "fnm" / "node-versions" / "v22.0.0" / "installation" / "bin"},
      {"MISE_DATA_DIR", dir_ / "mise", dir_ / "mise" / "installs" / "node" / "22.0.0" / "bin"},
      {"XDG_DATA_HOME", dir_ / "data", dir_ / "data" / "mise" / "installs" / "node" / "22.0.0" / "bin"},
      {"ASDF_DATA_DIR", dir_ / "asdf", dir_ / "asdf" / "installs" / "nodejs" / "22.0.0" / "bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    write_script(c.folder / kName, "exit 0\n");
    // The copy lies outside HOME, so without its variable it must stay unseen.
    EXPECT_EQ(find_agent_program(kName), std::nullopt);
    {
      ScopedEnv set(c.variable, c.value.string());
      EXPECT_EQ(find_agent_program(kName), c.folder / kName);
    }
    // Two rows share the "data" folder: an fnm copy left behind would win over the mise copy of
    // the later row, as fnm is searched first.
    fs::remove_all(c.value);
  }
  // The variable replaces the folder under HOME, and a relative data folder counts as unset.
  write_script(home() / ".asdf" / "installs" / "nodejs" / "22.0.0" / "bin" / kName, "exit 0\n");
  write_script(home() / ".local" / "share" / "mise" / "installs" / "node" / "22.0.0" / "bin" / kName, "exit 0\n");
  // The loop removed this folder, so pointing the variable at it hides the copy under HOME. The
  // relative XDG_DATA_HOME falls back to ~/.local/share, where the mise copy is found; setting
  // MISE_DATA_DIR then hides that one too.
  ScopedEnv asdf("ASDF_DATA_DIR", (dir_ / "asdf").string());
  ScopedEnv relative("XDG_DATA_HOME", "data");
  EXPECT_EQ(find_agent_program(kName),
            home() / ".local" / "share" / "mise" / "installs" / "node" / "22.0.0" / "bin" / kName);
  ScopedEnv mise("MISE_DATA_DIR", (dir_ / "mise").string());
  EXPECT_EQ(find_agent_program(kName), std::nullopt);
}

TEST_F(FindAgentProgram, MostRecentlyWrittenNodeVersionFirst) {
  // Each version manager's folder of versions, and where a version keeps its programs.
  const struct {
    fs::path versions;
    fs::path below;
  } managers[] = {
      {home() / ".nvm" / "versions" / "node", "bin"},
      {home() / ".local" / "share" / "fnm" / "node-versions", fs::path("installation") / "bin"},
      {home() / ".local" / "share" / "mise" / "installs" / "node", "bin"},
      {home() / ".asdf" / "installs" / "nodejs", "bin"},
  };
  for (const auto& m : managers) {
    SCOPED_TRACE(m.versions);
    write_script(m.versions / "v18.0.0" / m.below / kName, "exit 0\n");
    write_script(m.versions / "v22.0.0" / m.below / kName, "exit 0\n");
    fs::create_directories(m.versions / "v23.0.0" / m.below);  // newest, but without the program
    const auto now = fs::file_time_type::clock::now();
    // Times are set after the files are written, because creating entries in a folder changes its
    // write time. The search order becomes v23, v18, v22; v23 has no program, so v18 wins,
    // although v22 has the higher number.
    fs::last_write_time(m.versions / "v22.0.0", now - std::chrono::hours(2));
    fs::last_write_time(m.versions / "v18.0.0", now - std::chrono::hours(1));
    fs::last_write_time(m.versions / "v23.0.0", now);
    EXPECT_EQ(find_agent_program(kName), m.versions / "v18.0.0" / m.below / kName);
    // Copies of nvm would otherwise win in the rows that follow.
    fs::remove_all(m.versions);
  }
}

TEST_F(FindAgentProgram, WithoutHomeOnlyTheFixedFoldersRemain) {
  write_script(home() / ".local" / "bin" / kName, "exit 0\n");
  // home() still names the scratch folder after this; the script is there, but the search has no
  // base left from which to reach it.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(find_agent_program(kName), std::nullopt);
}

TEST(ChildPath, TheProgramFolderGoesInFrontOnlyWhenItIsNotOnTheList) {
  const std::string here = fs::current_path().string();
  const struct {
    const char* program;
    std::optional<std::string_view> inherited;
    std::optional<std::string> expected;
  } cases[] = {
      {"/home/u/.nvm/versions/node/v22/bin/codex", "/usr/bin:/bin", "/home/u/.nvm/versions/node/v22/bin:/usr/bin:/bin"},
      {"/usr/bin/codex", "/usr/local/bin:/usr/bin:/bin", std::nullopt},
      // Other spellings of a folder on the list count as on it.
      {"/usr/bin/codex", "/usr/./bin/:/bin", std::nullopt},
      {"/opt/x/../bin/codex", "/opt/bin", std::nullopt},
      // A relative entry is taken against the current folder, as the program search takes it.
      {"bin/codex", "bin", std::nullopt},
      {"bin/codex", "/usr/bin", here + "/bin:/usr/bin"},
      // Without PATH a child searches the system's default list.
      {"/usr/bin/codex", std::nullopt, std::nullopt},
      {"/home/u/.volta/bin/claude", std::nullopt, "/home/u/.volta/bin:/bin:/usr/bin"},
      {"/home/u/.volta/bin/claude", "", "/home/u/.volta/bin:"},
      // A bare name is looked up on the list itself.
      {"codex", "/usr/bin", std::nullopt},
  };
  // The programs need not exist, since only their paths and the current folder are used. The volta
  // row without PATH depends on the system's default list being spelled "/bin:/usr/bin". With an
  // empty PATH the result ends in a colon, which still means the current folder.
  for (const auto& c : cases) {
    EXPECT_EQ(child_path_for(c.program, c.inherited), c.expected)
        << c.program << " with " << (c.inherited ? std::string(*c.inherited) : "no PATH");
  }
}

TEST(DefaultShell, ShellVariableWhenItIsAnExecutable) {
  ScratchDir dir;
  write_script(dir / "myshell", "exit 0\n");
  write_file(dir / "plainfile", "", 0644);
  {
    ScopedEnv shell("SHELL", (dir / "myshell").string());
    EXPECT_EQ(default_shell(), dir / "myshell");
  }
  for (const auto& bad : {std::optional<std::string>{}, std::optional<std::string>{""},
                          std::optional<std::string>{(dir / "plainfile").string()},
                          std::optional<std::string>{(dir / "missing").string()}}) {
    ScopedEnv shell("SHELL", bad);
    // What follows $SHELL depends on the machine, so the test checks only that the result is
    // executable and not the rejected file.
    const fs::path chosen = default_shell();
    EXPECT_NE(chosen, dir / "plainfile");
    EXPECT_TRUE(is_executable_file(chosen)) << chosen;
  }
}

}  // namespace
}  // namespace vellicor::programs
