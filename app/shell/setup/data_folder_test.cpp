/*
 * Checks which data and cache folders are picked for given environments. The variables come from a
 * map through an injected lookup, so the cases do not alter the real environment or disturb one
 * another.
 */
#include "app/shell/setup/data_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace vellicor::shell {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The lookup owns the map, so it stays valid after env_of returns. A missing name gives nullopt,
  // a name mapped to "" gives an empty string.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DataFolder, Choice) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // The first case sets all three variables and so shows that VELLICOR_DATA_DIR wins. Its value is
  // taken as the whole path, while the XDG and HOME choices end in the application's own folder.
  const Case cases[] = {
      {{{"VELLICOR_DATA_DIR", "/srv/v"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/srv/v"},
      // Used unchanged: a relative value stays relative to the current folder.
      {{{"VELLICOR_DATA_DIR", "rel/data"}, {"HOME", "/home/u"}}, "rel/data"},
      // An empty value names no folder: the default serves.
      {{{"VELLICOR_DATA_DIR", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/dev.vellicor.desktop"},
      {{{"XDG_DATA_HOME", "/x/share"}, {"HOME", "/home/u"}}, "/x/share/dev.vellicor.desktop"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/dev.vellicor.desktop"},
      // The XDG rules ignore an empty or relative XDG_DATA_HOME.
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/dev.vellicor.desktop"},
      {{{"XDG_DATA_HOME", "x/share"}, {"HOME", "/home/u"}}, "/home/u/.local/share/dev.vellicor.desktop"},
  };
  for (const Case& c : cases) {
    const auto dir = choose_data_dir(env_of(c.env));
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), c.expected);
  }
}

TEST(DataFolder, WithoutHomeThePasswdEntryServes) {
  const auto dir = choose_data_dir(env_of({}));
  ASSERT_TRUE(dir.has_value()) << dir.error();
  // The full path depends on the account that runs the test, so just its form and last part are
  // checked.
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_EQ(dir->filename(), "dev.vellicor.desktop");
}

TEST(DataFolder, CacheFolder) {
  // No application folder is appended here, unlike for the data folder.
  EXPECT_EQ(user_cache_home(env_of({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}))->string(), "/c");
  EXPECT_EQ(user_cache_home(env_of({{"HOME", "/h"}}))->string(), "/h/.cache");
}

}  // namespace
}  // namespace vellicor::shell
