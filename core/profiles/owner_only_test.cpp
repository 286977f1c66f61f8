/*
 * Runs the real calls in scratch folders and compares the folder's mode and marker afterwards. A
 * mode of 0755 set by hand serves as the probe: if it survives a call, the folder was left alone.
 */
#include "core/profiles/owner_only.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/testing/kit.h"

namespace vellicor::profiles {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The mask drops the file type bits. A path that can't be read gives 0, as the struct starts
// zeroed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(RestrictOwnerOnly, AppliesOnceAndAgainAfterTheMarkerIsRemoved) {
  ScratchDir tmp;
  // Neither level exists yet, so the parent has to be created too.
  const fs::path profiles = tmp.path() / "data" / "profiles";
  auto first = restrict_owner_only(profiles);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_EQ(mode_of(profiles), 0700u);
  EXPECT_EQ(read_file_or_empty(profiles / ".owner-only-v1"), "Brenmoor set owner-only access on this folder.\n");
  EXPECT_EQ(kOwnerOnlyMarkerText.size(), 47u);

  // A second start finds the marker and leaves the folder alone, even if its mode was changed.
  ::chmod(profiles.c_str(), 0755);
  auto second = restrict_owner_only(profiles);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(mode_of(profiles), 0755u);

  fs::remove(profiles / ".owner-only-v1");
  auto third = restrict_owner_only(profiles);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
  EXPECT_EQ(mode_of(profiles), 0700u);
}

TEST(RestrictOwnerOnly, AnythingAtTheMarkerPathCounts) {
  ScratchDir tmp;
  const fs::path profiles = tmp.path() / "profiles";
  fs::create_directories(profiles / ".owner-only-v1");
  ::chmod(profiles.c_str(), 0755);
  // Comparing the whole result with false also fails on an error, not just on true.
  EXPECT_EQ(restrict_owner_only(profiles), false);
  fs::remove(profiles / ".owner-only-v1");
  fs::create_symlink(tmp.path() / "nowhere", profiles / ".owner-only-v1");  // dangling
  EXPECT_EQ(restrict_owner_only(profiles), false);
  EXPECT_EQ(mode_of(profiles), 0755u);
}

TEST(RestrictOwnerOnly, FolderThatCannotBeMadeIsAnError) {
  ScratchDir tmp;
  // A regular file stands where the parent folder should be, so creating the folder below it
  // fails.
  testing::write_file(tmp.path() / "data", "file");
  auto result = restrict_owner_only(tmp.path() / "data" / "profiles");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::not_a_directory);
}

}  // namespace
}  // namespace vellicor::profiles
