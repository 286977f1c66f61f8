// scripts/make-package and scripts/install-local, checked against what the updater reads: the
// manifest, the signature, the package's entries and the installation layout.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/update/install_layout.h"
#include "core/update/manifest.h"
#include "core/update/minisign.h"
#include "core/update/package_unpack.h"
#include "core/update/updater.h"

namespace vellicor::update {
namespace {

namespace fs = std::filesystem;
using vellicor::testing::run_program;
using vellicor::testing::write_file;

// The path is relative, so the same constant names the file in a source tree and, after an
// install, under the prefix.
constexpr const char* kDesktopFile = "share/applications/dev.vellicor.desktop.desktop";

// Runs a script straight from the source tree. `args` is taken by value because the script's path
// goes in front of it, where run_program expects the program.
vellicor::testing::ProgramRun run_script(const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(VELLICOR_SOURCE_DIR) + "/scripts/" + name);
  return run_program(args);
}

// An installation folder as `cmake --install` makes one (the program, a companion that is a hard link
// to another file, the desktop file naming `version`), and a signing key made for this run.
class ReleaseScripts : public ::testing::Test {
 protected:
  // `-W` makes a key without a password, so signing in make-package never stops to ask for one. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    auto keys = run_program({"minisign", "-G", "-W", "-p", key_pub().string(), "-s", key().string()});
    ASSERT_EQ(keys.exit_code, 0) << keys.output;
  }

  fs::path key() const { return dir_.path() / "k.key"; }
  fs::path key_pub() const { return dir_.path() / "k.pub"; }

  // The version goes into the program's output and into the desktop file, so a test can tell which
  // copy it runs and which of the two sources a script read. Call it once per `name` in a test:
  // create_hard_link throws when the link is already there.
  fs::path installation(const std::string& name, const std::string& version) const {
    const fs::path folder = dir_.path() / name;
    write_file(folder / "bin/brenmoor", "#!/bin/sh\necho " + version + "\n", 0755);
    fs::create_hard_link(folder / "bin/brenmoor", folder / "bin/brenmoor-again");
    write_file(folder / kDesktopFile,
               "[Desktop Entry]\nName=Brenmoor\nExec=brenmoor %U\nX-Vellicor-Version=" + version + "\n");
    write_file(folder / "share/icons/hicolor/32x32/apps/dev.vellicor.desktop.png", "png");
    return folder;
  }

  // The name make-package gives its result: version "0.2.1" makes
  // `brenmoor-0.2.1-linux-x86_64.tar.gz`, which is also the last part of the URL expected in the
  // manifest.
  fs::path package(const fs::path& out, const std::string& version) const {
    return out / ("brenmoor-" + version + "-linux-x86_64.tar.gz");
  }

  vellicor::testing::ScratchDir dir_;
};

TEST_F(ReleaseScripts, ASignedPackageIsAcceptedByTheUpdater) {
  const fs::path out = dir_.path() / "out";
  // The base address ends in a slash and the URL expected below has just one there, so the script
  // must not add a second. The notes hold quotes and a line break, which must survive being
  // written as JSON and read back.
  auto made = run_script("make-package", {"--version", "0.2.1", "--key", key().string(), "--base-url",
                                          "https://updates.example/rel/", "--notes", "Faster \"start\".\nFixes.",
                                          "--out", out.string(), installation("tree", "0.2.1").string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;

  // "0.2.0" stands for the running version, so 0.2.1 counts as newer. The result has two layers:
  // an error when the manifest cannot be read, and an empty optional when it offers nothing newer.
  // Both are ruled out before the double dereference.
  auto manifest = read_manifest(read_file_or_empty(out / "latest.json"), kPlatform, "0.2.0");
  ASSERT_TRUE(manifest && manifest->has_value()) << (manifest ? "not newer" : manifest.error());
  const Release& release = **manifest;
  EXPECT_EQ(release.version, "0.2.1");
  EXPECT_EQ(release.notes, "Faster \"start\".\nFixes.");
  EXPECT_EQ(release.url, "https://updates.example/rel/brenmoor-0.2.1-linux-x86_64.tar.gz");

  const std::string bytes = read_file_or_empty(package(out, "0.2.1"));
  // The parser takes the base64 of the whole key file, the form UpdaterConfig::public_key has, so
  // the file minisign wrote is encoded first.
  const auto key = parse_minisign_public_key(base64_encode(read_file_or_empty(key_pub())));
  ASSERT_TRUE(key) << key.error();
  auto verified = verify_release(*key, release, bytes);
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(verified) << verified.error().message();
  // verify_release used the signature carried in the manifest. minisign itself looks for
  // `<package>.minisig` beside the package, so this covers the separate signature file too.
  auto checked = run_program({"minisign", "-V", "-p", key_pub().string(), "-m", package(out, "0.2.1").string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;

  // Every entry unpacks, the hard link as a file of its own.
  auto unpacked = unpack_package(bytes, dir_.path() / "unpacked");
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(read_file_or_empty(dir_.path() / "unpacked/bin/brenmoor"), "#!/bin/sh\necho 0.2.1\n");
  // A tar archive stores a second name of the same file as a link entry without data, so equal
  // contents show that the unpacker filled it from the first one.
  EXPECT_EQ(read_file_or_empty(dir_.path() / "unpacked/bin/brenmoor-again"), "#!/bin/sh\necho 0.2.1\n");
  // Masked to the owner's execute bit, so the outcome does not hang on what the umask does to the
  // group and other bits.
  EXPECT_EQ(fs::status(dir_.path() / "unpacked/bin/brenmoor").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_EQ(read_file_or_empty(dir_.path() / "unpacked/share/icons/hicolor/32x32/apps/dev.vellicor.desktop.png"),
            "png");
}

TEST_F(ReleaseScripts, MakePackageRefusesWhatItCannotPublish) {
  // A complete installation, so the cases that use it can fail only because of their options.
  const fs::path tree = installation("tree", "0.2.1");
  write_file(dir_.path() / "empty/readme", "not an installation");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error_part;
  };
  const std::string key_file = key().string();
  // Each case is refused for one reason, and `error_part` ties the failure to that reason; a bare
  // exit code would also pass if the script broke for another cause. The paths given without
  // .string() convert to std::string implicitly.
  const std::vector<Case> cases = {
      {"leading v", {"--version", "v0.2.1", tree}, "not a semantic version"},
      {"two numbers", {"--version", "0.2", tree}, "not a semantic version"},
      {"a path", {"--version", "../0.2.1", tree}, "not a semantic version"},
      {"no version", {tree}, "usage"},
      {"http base",
       {"--version", "0.2.1", "--key", key_file, "--base-url", "http://updates.example", tree},
       "https address"},
      {"no base", {"--version", "0.2.1", "--key", key_file, tree}, "https address"},
      {"missing key", {"--version", "0.2.1", "--key", (dir_.path() / "none.key").string(), tree}, "does not exist"},
      {"not an installation", {"--version", "0.2.1", (dir_.path() / "empty").string()}, "neither a build folder"},
  };
  for (const Case& c : cases) {
    // Each case has an output folder of its own, so the checks for absent files below cannot be
    // upset by what another case left.
    const fs::path out = dir_.path() / "out" / c.name;
    std::vector<std::string> args = c.args;
    // The option goes in front because the lists end with the folder, the script's positional
    // argument.
    args.insert(args.begin(), {"--out", out.string()});
    auto made = run_script("make-package", args);
    EXPECT_NE(made.exit_code, 0) << c.name;
    EXPECT_NE(made.output.find(c.error_part), std::string::npos) << c.name << ": " << made.output;
    EXPECT_FALSE(fs::exists(package(out, "0.2.1"))) << c.name;
    EXPECT_FALSE(fs::exists(out / "latest.json")) << c.name;
  }

  // Without a key the package is made, but neither signed nor listed.
  const fs::path out = dir_.path() / "unsigned";
  // No `--base-url` is needed here: the address is demanded only together with a key, as the "no
  // base" case shows.
  auto made = run_script("make-package", {"--version", "0.2.1", "--out", out.string(), tree.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  EXPECT_TRUE(fs::exists(package(out, "0.2.1")));
  EXPECT_FALSE(fs::exists(out / "latest.json"));
  EXPECT_FALSE(fs::exists(package(out, "0.2.1").string() + ".minisig"));
}

TEST_F(ReleaseScripts, InstallLocalMakesTheLayoutTheUpdaterSwitches) {
  const fs::path out = dir_.path() / "out";
  // Made without `--key`, so the steps below also show that install-local takes an unsigned
  // package.
  ASSERT_EQ(run_script("make-package",
                       {"--version", "0.2.0", "--out", out.string(), installation("tree-0.2.0", "0.2.0").string()})
                .exit_code,
            0);
  const fs::path prefix = dir_.path() / "prefix";
  const fs::path root = prefix / "lib/brenmoor";

  // From a package, the version taken from its desktop file.
  auto installed = run_script("install-local", {"--prefix", prefix.string(), package(out, "0.2.0").string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  // The whole output is compared: on success the script prints the path to start the program by,
  // and nothing else.
  EXPECT_EQ(installed.output, (prefix / "bin/brenmoor").string() + "\n");
  // read_symlink gives the link's own text without resolving it, so the target must be stored
  // relative to `lib/brenmoor`, not as an absolute path.
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.2.0");
  EXPECT_EQ(read_file_or_empty(prefix / "bin/brenmoor"), "#!/bin/sh\necho 0.2.0\n");
  // The source entry says `Exec=brenmoor %U`. The installed one must name the program by its full
  // path in quotes, with `%U` outside them, since a field code inside a quoted argument is not
  // expanded reliably.
  EXPECT_NE(read_file_or_empty(prefix / kDesktopFile).find("Exec=\"" + (prefix / "bin/brenmoor").string() + "\" %U"),
            std::string::npos)
      << read_file_or_empty(prefix / kDesktopFile);
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/32x32/apps/dev.vellicor.desktop.png"));

  // The program started through the user's link belongs to the layout.
  auto layout = find_install_layout(prefix / "bin/brenmoor");
  ASSERT_TRUE(layout) << layout.error();
  // `root` is the folder that holds `current` and `versions`, reached here from the link in `bin`.
  // `program` is relative to a version's folder, so it stays the same from one version to the
  // next.
  EXPECT_EQ(layout->root, root);
  EXPECT_EQ(layout->program, "bin/brenmoor");

  // From an installation folder with the version given; the earlier version stays.
  const fs::path next = installation("tree-next", "0.2.1");
  // The folder's desktop file says 0.2.1 while the option says 0.3.0. `current` then points to
  // versions/0.3.0 and the program still prints 0.2.1, which shows that the option wins over the
  // desktop file.
  installed = run_script("install-local", {"--prefix", prefix.string(), "--version", "0.3.0", next.string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.3.0");
  EXPECT_EQ(read_file_or_empty(prefix / "bin/brenmoor"), "#!/bin/sh\necho 0.2.1\n");
  EXPECT_TRUE(fs::exists(root / "versions/0.2.0/bin/brenmoor"));

  // Installing a version again replaces its folder.
  write_file(next / "bin/brenmoor", "#!/bin/sh\necho rebuilt\n", 0755);
  // The same version number with a changed program: the link's text stays the same, so only the
  // program's output can show that the folder was replaced.
  installed = run_script("install-local", {"--prefix", prefix.string(), "--version", "0.3.0", next.string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  EXPECT_EQ(read_file_or_empty(prefix / "bin/brenmoor"), "#!/bin/sh\necho rebuilt\n");
  // An exact list of the folder's contents also catches a temporary or set-aside folder left
  // behind by the replacement. directory_iterator gives no fixed order, hence the sort.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root / "versions")) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0.2.0", "0.3.0"}));

  // No version anywhere: refused, `current` left alone.
  fs::remove(next / kDesktopFile);
  // With the desktop file gone and no `--version`, the script has neither of its two sources for a
  // version.
  installed = run_script("install-local", {"--prefix", prefix.string(), next.string()});
  EXPECT_NE(installed.exit_code, 0);
  EXPECT_NE(installed.output.find("give --version"), std::string::npos) << installed.output;
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.3.0");
}

// Prefixes with the characters a desktop entry's Exec line treats specially: the launcher entry
// starts the installed program, as a desktop launcher reads it (GLib's `gio launch`), or the
// script refuses the prefix, says why and installs nothing.
TEST_F(ReleaseScripts, InstallLocalWritesALauncherEntryThatStartsTheProgramOrRefusesThePrefix) {
  // Lies outside the prefixes under test, so the program can write it whatever characters the
  // prefix holds.
  const fs::path started = dir_.path() / "started";
  const fs::path tree = dir_.path() / "tree";
  // The program records the path it was started by and its argument count. `$0` shows whether the
  // quoting in the entry came through the launcher unchanged.
  write_file(tree / "bin/brenmoor", "#!/bin/sh\nprintf '%s %s' \"$0\" \"$#\" >'" + started.string() + "'\n", 0755);
  write_file(tree / kDesktopFile,
             "[Desktop Entry]\nType=Application\nName=Brenmoor\nExec=brenmoor %U\n"
             "X-Vellicor-Version=0.2.0\n");
  // `refused` is the outcome expected for a prefix ending in `folder`. The percent sign and the
  // line break are refused; the space, ampersand, dollar sign, quotes, backslash and backtick must
  // be quoted or escaped so that the launcher reads them back. The C++ escapes count once:
  // "back\\slash" holds one backslash.
  const struct {
    const char* folder;
    bool refused;
  } cases[] = {
      {"tools & more", false}, {"with space", false},  {"100%", true},    {"cost$HOME", false},
      {"say \"hi\"", false},   {"back\\slash", false}, {"tick`s", false}, {"two\nlines", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path prefix = dir_.path() / "prefixes" / c.folder;
    // Without this, the file left by the previous case would satisfy the wait below before the new
    // program had run.
    fs::remove(started);
    auto installed = run_script("install-local", {"--prefix", prefix.string(), tree.string()});
    if (c.refused) {
      EXPECT_NE(installed.exit_code, 0) << installed.output;
      EXPECT_NE(installed.output.find("give another --prefix"), std::string::npos) << installed.output;
      // Not even the prefix folder may exist, so the script has to judge the prefix before it
      // creates anything.
      EXPECT_FALSE(fs::exists(prefix));
      continue;
    }
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
    // The exit code covers only reading the entry and launching it; which program ran, and how, is
    // seen from `started`.
    auto launched = run_program({"gio", "launch", (prefix / kDesktopFile).string()});
    ASSERT_EQ(launched.exit_code, 0) << launched.output << read_file_or_empty(prefix / kDesktopFile);
    // The launcher starts the program by the path the entry names, without arguments.
    EXPECT_TRUE(vellicor::testing::eventually([&] { return fs::exists(started); }, std::chrono::seconds(10)));
    // For the prefix "with space" the file holds `<prefix>/bin/brenmoor 0`. The count is 0 because
    // `%U` expands to nothing when no file is passed.
    EXPECT_EQ(read_file_or_empty(started), (prefix / "bin/brenmoor").string() + " 0")
        << read_file_or_empty(prefix / kDesktopFile);
  }
}

// The launcher entry made from the program's own desktop file, as Debian's desktop-file-validate
// reads it, under a prefix whose characters the Exec line must quote.
TEST_F(ReleaseScripts, InstallLocalWritesALauncherEntryThatDesktopFileValidateAccepts) {
  const fs::path tree = dir_.path() / "tree";
  write_file(tree / "bin/brenmoor", "#!/bin/sh\n", 0755);
  std::string entry = read_file_or_empty(fs::path(VELLICOR_SOURCE_DIR) / "app/gtk/dev.vellicor.desktop.desktop.in");
  // read_file_or_empty gives an empty string for a file it cannot read, so a moved template stops
  // the test here.
  ASSERT_FALSE(entry.empty());
  const std::string placeholder = "@PROJECT_VERSION@";
  // Stands in for the build's own substitution. If the placeholder is not in the template, find
  // gives npos and replace throws std::out_of_range, which fails the test.
  entry.replace(entry.find(placeholder), placeholder.size(), "0.2.0");
  write_file(tree / kDesktopFile, entry);
  const fs::path prefix = dir_.path() / "tools & \"more\" $HOME";
  auto installed = run_script("install-local", {"--prefix", prefix.string(), tree.string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  auto validated = run_program({"desktop-file-validate", (prefix / kDesktopFile).string()});
  EXPECT_EQ(validated.exit_code, 0) << validated.output << read_file_or_empty(prefix / kDesktopFile);
  // The validator can print warnings or hints and still exit with 0, so silence is required as
  // well.
  EXPECT_EQ(validated.output, "") << read_file_or_empty(prefix / kDesktopFile);
}

TEST_F(ReleaseScripts, InstallLocalUninstallRemovesWhatItInstalledAndNothingElse) {
  const fs::path prefix = dir_.path() / "a prefix";
  // Two versions are installed, so removal has to cover the earlier one as well as the one
  // `current` points to.
  for (const char* version : {"0.2.0", "0.3.0"}) {
    auto installed = run_script("install-local", {"--prefix", prefix.string(), "--version", version,
                                                  installation(std::string("tree-") + version, version).string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
  }
  // Files of other programs in the same three folders the script writes to; they must outlive the
  // uninstall.
  write_file(prefix / "bin/other", "#!/bin/sh\n", 0755);
  write_file(prefix / "share/applications/other.desktop", "[Desktop Entry]\n");
  write_file(prefix / "share/icons/hicolor/32x32/apps/other.png", "png");

  auto removed = run_script("install-local", {"--uninstall", "--prefix", prefix.string()});
  ASSERT_EQ(removed.exit_code, 0) << removed.output;
  EXPECT_FALSE(fs::exists(prefix / "lib/brenmoor"));
  // symlink_status looks at the link itself. Plain fs::exists follows it and would report false
  // for a dangling link, hiding one left behind once `lib/brenmoor` is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "bin/brenmoor")));
  EXPECT_FALSE(fs::exists(prefix / kDesktopFile));
  EXPECT_FALSE(fs::exists(prefix / "share/icons/hicolor/32x32/apps/dev.vellicor.desktop.png"));
  EXPECT_TRUE(fs::exists(prefix / "bin/other"));
  EXPECT_TRUE(fs::exists(prefix / "share/applications/other.desktop"));
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/32x32/apps/other.png"));

  // Nothing left to remove, or no such prefix: said so, and no failure.
  for (const fs::path& empty : {prefix, dir_.path() / "never made"}) {
    // The first round repeats the uninstall on a prefix that still holds the other programs'
    // files, the second names a folder that was never created.
    removed = run_script("install-local", {"--uninstall", "--prefix", empty.string()});
    EXPECT_EQ(removed.exit_code, 0) << removed.output;
    EXPECT_NE(removed.output.find("nothing to remove"), std::string::npos) << removed.output;
  }
  // A program of that name that the script did not link stays.
  write_file(prefix / "bin/brenmoor", "#!/bin/sh\n", 0755);
  // The uninstall above took `lib/brenmoor` away, so these two hand-written files are all that
  // bears the program's name under the prefix.
  write_file(prefix / kDesktopFile, "[Desktop Entry]\n");
  removed = run_script("install-local", {"--uninstall", "--prefix", prefix.string()});
  EXPECT_EQ(removed.exit_code, 0) << removed.output;
  EXPECT_TRUE(fs::exists(prefix / "bin/brenmoor"));
}

}  // namespace
}  // namespace vellicor::update
