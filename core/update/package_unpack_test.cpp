/*
 * Builds small tar archives in memory, unpacks them below a scratch directory and looks at what
 * reached the disk. The cases cover a good package, entries that try to leave the folder, damaged
 * or oversized input, and the memory used for a huge one. unpack_package makes its target folder
 * itself and fails when it exists, so each call needs a path that isn't there yet. The refusal
 * cases also compare part of the error text, which shows that the intended check stopped the entry
 * and not some other one.
 */
#include "core/update/package_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>

#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/testing/tar_writer.h"

namespace vellicor::update {
namespace {

namespace fs = std::filesystem;
using testing::TarWriter;
using namespace std::string_literals;

// Every path below `dir`, links not followed.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> paths;
  // The iterator lists a link to a folder but does not go into it, so a link to "." can't make the
  // walk loop.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    paths.push_back(fs::relative(it->path(), dir).string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(PackageUnpackTest, UnpacksFilesFoldersModesAndInsideLinks) {
  vellicor::testing::ScratchDir dir;
  // At 6 + 120 + 4 = 130 characters this is longer than the 100-byte name field of a tar header,
  // so the name has to travel in a pax record.
  const std::string long_name = "share/" + std::string(120, 'n') + ".txt";
  // "./" has no components and is skipped, as the top folder already exists. "share/" has no entry
  // of its own and is made on the way to share/readme. The link in bin/ is one folder deep, so its
  // single ".." reaches the top and no further. The pax path replaces the name in the header that
  // follows it.
  const std::string package = TarWriter()
                                  .add("./", '5', "", 0755)
                                  .add("bin/", '5', "", 0755)
                                  .file("bin/brenmoor", "#!/bin/sh\n", 04755)
                                  .file("share/readme", "hello")
                                  .add("share/latest", '2', "", 0777, "readme")
                                  .add("bin/readme", '2', "", 0777, "../share/readme")
                                  .pax_path(long_name)
                                  .file("ignored-short-name", "long")
                                  .gzip();
  ASSERT_TRUE(unpack_package(package, dir / "out"));
  EXPECT_EQ(read_file_or_empty(dir / "out/share/readme"), "hello");
  EXPECT_EQ(read_file_or_empty(dir / "out/share/latest"), "hello");
  EXPECT_EQ(read_file_or_empty(dir / "out/bin/readme"), "hello");
  EXPECT_EQ(read_file_or_empty(dir / "out" / long_name), "long");
  // Reading through the link above shows that it resolves; this shows that its target text was
  // kept as written.
  EXPECT_EQ(fs::read_symlink(dir / "out/share/latest"), "readme");
  struct stat st {};
  ASSERT_EQ(stat((dir / "out/bin/brenmoor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // executable, without the set-user-id bit
  ASSERT_EQ(stat((dir / "out/share/readme").c_str(), &st), 0);
  // The mode is set again with fchmod after the data is written, so the umask of the test run does
  // not change it.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(PackageUnpackTest, HostileEntriesAreRefusedAndNothingLandsOutside) {
  vellicor::testing::ScratchDir dir;
  // An absolute path inside the scratch directory, so that an entry which did escape would land
  // where the loop below looks.
  const std::string outside = (dir / "outside").string();
  struct Case {
    const char* name;
    TarWriter archive;
    const char* error_part;
  };
  std::vector<Case> cases;
  cases.push_back({"parent entry", TarWriter().file("../outside/evil", "x"), "would leave its folder"});
  // Any ".." in an entry name is refused at once, without working out where the path would end.
  cases.push_back({"nested parent", TarWriter().file("a/../../outside/evil", "x"), "would leave its folder"});
  cases.push_back({"absolute path", TarWriter().file(outside + "/evil", "x"), "would leave its folder"});
  // The header's own name is harmless here; the judgement has to fall on the name that replaces
  // it.
  cases.push_back(
      {"pax parent", TarWriter().pax_path("../outside/evil").file("harmless", "x"), "would leave its folder"});
  cases.push_back({"long-name parent", TarWriter().add("././@LongLink", 'L', "../outside/evil").file("harmless", "x"),
                   "would leave its folder"});
  // The system reads a name only up to a NUL: "..\0" would be taken as "..".
  cases.push_back({"pax path with a NUL", TarWriter().pax_path("..\0/outside/evil"s).file("harmless", "x"),
                   "NUL byte in its name"});
  // The s suffix keeps the bytes after the NUL; a string made from the plain literal would end at
  // "..".
  cases.push_back({"long name with a NUL", TarWriter().add("././@LongLink", 'L', "..\0/outside/evil\0"s).file("h", "x"),
                   "NUL byte in its name"});
  // Only the NUL check can refuse this target: the three bytes "..\0" are not equal to "..", so
  // link_stays_inside would take them for an ordinary name.
  cases.push_back({"pax linkpath with a NUL", TarWriter().pax_linkpath("..\0"s).add("l", '2', "", 0777, "harmless"),
                   "NUL byte in its target"});
  // Each link alone stays inside; together "esc" points at the folder above.
  cases.push_back({"link chain", TarWriter().add("up", '2', "", 0777, ".").add("esc", '2', "", 0777, "up/.."),
                   "would leave its folder"});
  // A link at the top has depth 0, so even one ".." is too many.
  cases.push_back({"link up", TarWriter().add("l", '2', "", 0777, "../outside"), "would leave its folder"});
  cases.push_back({"link absolute", TarWriter().add("l", '2', "", 0777, outside), "would leave its folder"});
  // a/b/l lies two folders deep: the first two ".." bring the level from 2 to 0 and the third is
  // refused.
  cases.push_back(
      {"link up from below", TarWriter().add("a/b/l", '2', "", 0777, "../../../outside"), "would leave its folder"});
  // The link itself is allowed, since ".." from sub/ is the top folder. The file is refused
  // because open_parent opens each folder with O_NOFOLLOW, even where the link leads inside.
  cases.push_back({"write through an inside link",
                   TarWriter().add("sub/", '5', "", 0755).add("sub/up", '2', "", 0777, "..").file("sub/up/evil", "x"),
                   "goes through a link"});
  // O_CREAT with O_EXCL fails on an existing name even when it is a dangling link, so "y" is not
  // written to the link's target.
  cases.push_back(
      {"replace a link by a file", TarWriter().add("l", '2', "", 0777, "x").file("l", "y"), "could not be written"});
  // The entry is refused by its type alone; its target is not looked at.
  cases.push_back({"hard link", TarWriter().add("h", '1', "", 0644, "/etc/passwd"), "not installed"});
  cases.push_back({"character device", TarWriter().add("dev", '3'), "not installed"});
  cases.push_back({"fifo", TarWriter().add("fifo", '6'), "not installed"});

  for (const Case& c : cases) {
    fs::remove_all(dir / "outside");
    fs::remove_all(dir / "out");
    // The folder must exist, or an escaping write could fail merely for want of it and the
    // emptiness check would prove nothing.
    fs::create_directories(dir / "outside");
    auto unpacked = unpack_package(c.archive.gzip(), dir / "out");
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_NE(unpacked.error().find(c.error_part), std::string::npos) << c.name << ": " << unpacked.error();
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << c.name;
    // Looks at the whole scratch directory, to catch anything that landed beside "outside" as well
    // as in it.
    const auto top = tree(dir.path());
    for (const auto& path : top) {
      EXPECT_TRUE(path == "outside" || path == "out" || path.starts_with("out/")) << c.name << ": " << path;
    }
  }
}

TEST(PackageUnpackTest, DamagedOrOversizedPackagesAreRefused) {
  vellicor::testing::ScratchDir dir;
  const std::string good = TarWriter().file("a", std::string(4096, 'a')).gzip();
  struct Case {
    const char* name;
    std::string bytes;
    UnpackLimits limits;
    const char* error_part;
  };
  // The good archive unpacks to at least 512 + 4096 = 4608 bytes, header and data, so the 2048 cap
  // is passed partway through the file. With max_entries = 2, the third file is the one too many.
  const Case cases[] = {
      {"not gzip", "plain text", {}, "not a valid gzip stream"},
      {"cut short", good.substr(0, good.size() / 2), {}, "cut short"},
      {"too large unpacked", good, {.max_unpacked_bytes = 2048}, "unpacks to more than 2048 bytes"},
      {"too many entries",
       TarWriter().file("a", "").file("b", "").file("c", "").gzip(),
       {.max_entries = 2},
       "too many entries"},
  };
  // A failed unpack leaves its folder behind, so each case gets a number of its own.
  int n = 0;
  for (const Case& c : cases) {
    auto unpacked = unpack_package(c.bytes, dir / ("out" + std::to_string(n++)), c.limits);
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_NE(unpacked.error().find(c.error_part), std::string::npos) << c.name << ": " << unpacked.error();
  }
}

TEST(PackageUnpackTest, AGzipBombIsUnpackedInSmallPiecesAndStoppedAtTheCap) {
  vellicor::testing::ScratchDir dir;
  // 168 MiB of zeros in a package of a few hundred KiB.
  const std::string bomb =
      TarWriter().zeros("first", std::uint64_t{40} << 20).zeros("bomb", std::uint64_t{128} << 20).gzip();
  // The first file's 40 MiB fit under the 64 MiB cap; the second is cut off about 24 MiB in.
  const UnpackLimits limits{.max_unpacked_bytes = std::size_t{64} << 20};
  // Starts out as a success, so the test would fail if the lambda did not run.
  std::expected<void, std::string> unpacked;
  const std::size_t growth =
      vellicor::testing::peak_memory_growth([&] { unpacked = unpack_package(bomb, dir / "out", limits); });
  std::cout << "a " << bomb.size() / 1024 << " KiB package cut off at 64 MiB unpacked raised the peak memory by "
            << growth / 1024 << " KiB (bound: 16 MiB)\n";
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error(), "the package unpacks to more than 67108864 bytes");
  // What was written before the cap was hit stays on disk, as removing the folder is left to the
  // caller.
  EXPECT_EQ(fs::file_size(dir / "out/first"), std::uint64_t{40} << 20);
  // 16 MiB is well below both the 40 MiB file and the 64 MiB cap, so holding either in memory as a
  // whole would break the bound.
  EXPECT_LT(growth, std::size_t{16} << 20);
}

}  // namespace
}  // namespace vellicor::update
