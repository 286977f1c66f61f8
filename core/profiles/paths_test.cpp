/*
 * Checks path comparison on a real scratch folder reached through a symbolic link, on paths that
 * do not exist, and on names that are not valid UTF-8.
 */
#include "core/profiles/paths.h"

#include <gtest/gtest.h>

#include "core/testing/kit.h"

namespace vellicor::profiles {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(SamePath, ExistingFoldersCompareByTheirCanonicalForm) {
  ScratchDir tmp;
  const fs::path real = tmp.path() / "Work" / "Repo";
  fs::create_directories(real);
  fs::create_symlink(real, tmp.path() / "link");
  // The expected text is taken from the file system and not from `real`, because the temporary
  // folder's own path may itself run through a symbolic link.
  const fs::path canonical = fs::canonical(real);
  EXPECT_EQ(normalize_path(real), canonical.string());
  EXPECT_EQ(normalize_path(real.string() + "/"), canonical.string());
  EXPECT_TRUE(same_path(real, tmp.path() / "link"));
  EXPECT_TRUE(same_path(real.string() + "/", tmp.path() / "Work" / "." / ".." / "Work" / "Repo"));
  // Letter case counts on Linux: Work/repo is another (here missing) folder.
  EXPECT_FALSE(same_path(real, tmp.path() / "Work" / "repo"));
}

TEST(SamePath, MissingPathsAreComparedAsGiven) {
  EXPECT_TRUE(same_path("/nope/a", "/nope/a"));
  EXPECT_FALSE(same_path("/nope/a", "/nope/a/"));
  EXPECT_FALSE(same_path("/nope/a", "/NOPE/a"));
  EXPECT_FALSE(same_path("/nope/a", "\\nope\\a"));
  EXPECT_EQ(normalize_path("/Nope/A/"), "/Nope/A/");
}

TEST(SamePath, InvalidBytesShowAsReplacementButStillCompareExactly) {
  // The names differ in one byte, and neither 0xFF nor 0xFE can occur in UTF-8. Each becomes EF BF
  // BD in the text, so the texts agree while the paths do not.
  const fs::path a(std::string("/nope/\xff"));
  const fs::path b(std::string("/nope/\xfe"));
  EXPECT_EQ(normalize_path(a), "/nope/\xEF\xBF\xBD");
  EXPECT_EQ(normalize_path(a), normalize_path(b));
  EXPECT_FALSE(same_path(a, b));
  EXPECT_TRUE(same_path(a, a));
}

}  // namespace
}  // namespace vellicor::profiles
