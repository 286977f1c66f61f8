/*
 * Runs the file functions against real files in a scratch folder. The cases cover replacing a
 * file, failing to write, reading what is not a file, and moving a file aside with its content
 * intact.
 */
#include "core/base/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "core/testing/kit.h"

namespace vellicor {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_;
  // Declared after scratch_ because members are initialised in that order and this one reads it.
  const fs::path dir_ = scratch_.path();
};

TEST_F(FilesTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  const fs::path p = dir_ / "a.json";
  // The first text is longer, so overwriting in place without truncation would leave a visible
  // tail.
  ASSERT_TRUE(write_file_atomic(p, "first, longer content").has_value());
  ASSERT_TRUE(write_file_atomic(p, "second").has_value());
  EXPECT_EQ(read_file_or_empty(p), "second");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // A leftover temporary file would make this 2.
  EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, AtomicWriteIntoMissingFolderFailsWithSystemText) {
  // Fails at opening the temporary file, whose folder does not exist.
  const auto r = write_file_atomic(dir_ / "missing" / "a.json", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(error_text(r.error()), "No such file or directory");
}

TEST_F(FilesTest, ReadMissingOrFolder) {
  EXPECT_EQ(read_file_or_empty(dir_ / "nope"), "");
  EXPECT_FALSE(read_file(dir_).has_value());
  EXPECT_EQ(read_file(dir_ / "nope").error().value(), ENOENT);
}

TEST_F(FilesTest, KeepUnreadableMovesTheFileAside) {
  const fs::path p = dir_ / "sessions.json";
  ASSERT_TRUE(write_file_atomic(p, "garbage").has_value());
  const auto kept = keep_unreadable(p);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(kept->filename().string().starts_with("sessions.json.unreadable-"));
  EXPECT_EQ(read_file_or_empty(*kept), "garbage");
  // The first call moved the file away, so this rename finds no source.
  EXPECT_EQ(keep_unreadable(p).error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace vellicor
