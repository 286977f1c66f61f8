/*
 * Drives the updater against a local release server: building from a config, checking for a
 * release, downloading it and installing it. Most tests first change what the server offers and
 * then ask an Updater, since its answers follow what is served at that moment. Data flows one way:
 * check() gives a Release, download() turns it into verified bytes, and install() takes both and
 * switches the `current` link. The last two tests use start_detached on its own, without server or
 * fixture.
 */
#include "core/update/updater.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/testing/release_server.h"
#include "core/testing/tar_writer.h"

namespace vellicor::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellicor::testing::write_file;
using Kind = UpdateError::Kind;

// An installed 0.2.0, a signing key made for this run, and an update server (core/testing/release_server.h).
class UpdaterTest : public ::testing::Test {
 protected:
  fs::path root() const { return server_.install(); }

  // The new program leaves a mark when it runs.
  std::string new_program_package() const { return testing::TestReleaseServer::program_package(dir_ / "started"); }

  // The order of these three members matters: the server is built from the folder's path and the
  // config comes from the server. Destruction runs the other way, so the folder outlives the
  // server that uses it.
  vellicor::testing::ScratchDir dir_;
  testing::TestReleaseServer server_{dir_.path()};
  UpdaterConfig config_ = server_.config();
};

// Each refused config differs from the working one in a single field, so the error can only come
// from that field. The unchanged config must build at the end, or the refusals would prove
// nothing.
TEST_F(UpdaterTest, BuildNeedsEndpointAndKey) {
  UpdaterConfig no_endpoint = config_;
  no_endpoint.endpoint.clear();
  EXPECT_EQ(Updater::build(no_endpoint).error(),
            UpdateError(Kind::not_set_up, "Updater does not have any endpoints set."));
  UpdaterConfig no_key = config_;
  no_key.public_key.clear();
  EXPECT_EQ(Updater::build(no_key).error(), UpdateError(Kind::not_set_up, "Updater does not have a public key set."));
  UpdaterConfig bad_key = config_;
  // Not empty, so it gets past the missing-key answer and has to fail as a key.
  bad_key.public_key = "bm90IGEga2V5";
  auto refused = Updater::build(bad_key);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::bad_key);
  EXPECT_TRUE(Updater::build(config_));
}

TEST_F(UpdaterTest, CheckFindsNewerReleasesOnly) {
  const auto updater = Updater::build(config_).value();
  // The offer equals the installed 0.2.0. "No update" is a success holding an empty optional,
  // distinct from a failed check.
  server_.offer("0.2.0", new_program_package());
  auto same = updater.check();
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_FALSE(same->has_value());

  // The notes are passed as raw JSON with their own quotes; the check gives them back without.
  server_.offer("0.2.1", new_program_package(), R"("Faster start.")");
  auto newer = updater.check();
  ASSERT_TRUE(newer && newer->has_value());
  EXPECT_EQ((*newer)->version, "0.2.1");
  EXPECT_EQ((*newer)->notes, "Faster start.");

  UpdaterConfig missing = config_;
  missing.endpoint = server_.url("/nothing.json");
  auto failed = Updater::build(missing).value().check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), UpdateError(Kind::fetch, "Download request failed with status: 404 Not Found"));

  // The package's address answers, but with no manifest.
  server_.serve_package(new_program_package());
  UpdaterConfig not_a_manifest = config_;
  not_a_manifest.endpoint = server_.url("/pkg.tar.gz");
  auto unreadable = Updater::build(not_a_manifest).value().check();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), Kind::manifest) << unreadable.error().message();
}

TEST_F(UpdaterTest, DownloadGivesOnlyVerifiedBytes) {
  const auto updater = Updater::build(config_).value();
  const std::string package = new_program_package();
  server_.offer("0.2.1", package);
  // The first value() unwraps the result, the second the optional release. This release is used
  // again below, after the server's package has changed.
  const Release release = updater.check().value().value();
  auto good = updater.download(release);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(*good, package);

  std::string flipped = package;
  // Flipping one bit keeps the size the same, so only the content can give the change away.
  flipped[flipped.size() / 2] ^= 0x10;
  server_.serve_package(flipped);
  auto bad = updater.download(release);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), UpdateError(Kind::signature, "the signature does not match the package"));

  // A genuine older package offered as a newer release: its signature holds, its comment does not fit.
  server_.offer("0.2.2", package, "null", "", "0.2.1");
  // A new check is needed here: `release` still says 0.2.1, which would agree with the signed
  // comment.
  const Release relabelled = updater.check().value().value();
  auto older = updater.download(relabelled);
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(),
            UpdateError(Kind::signature, R"(the package is signed as "brenmoor 0.2.1 linux-x86_64", not as )"
                                         R"("brenmoor 0.2.2 linux-x86_64")"));

  // Only the URL differs from the release that downloaded well. The expected error speaks of the
  // scheme, not of a failed connection.
  Release plain = release;
  plain.url = "http://127.0.0.1:9/pkg.tar.gz";
  EXPECT_EQ(updater.download(plain).error(),
            UpdateError(Kind::fetch,
                        "the update download URL http://127.0.0.1:9/pkg.tar.gz does not use the `https` protocol"));
}

TEST_F(UpdaterTest, InstallSwitchesCurrentAndStartsTheNewProgram) {
  const auto updater = Updater::build(config_).value();
  server_.offer("0.2.1", new_program_package());
  const Release release = updater.check().value().value();
  const std::string verified = updater.download(release).value();
  auto started = updater.install(release, verified);
  ASSERT_TRUE(started) << started.error().message();
  // The path goes through `current` rather than versions/0.2.1, so it stays valid when a later
  // update moves the link.
  EXPECT_EQ(*started, root() / "current/bin/brenmoor");
  // The link's target is relative to the folder that holds it.
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.2.1");
  EXPECT_TRUE(fs::exists(root() / "versions/0.2.0/bin/brenmoor"));
  // The new program runs detached, so its mark may appear only after install() has returned.
  EXPECT_TRUE(vellicor::testing::eventually([&] { return fs::exists(dir_ / "started"); }));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root())) left.push_back(entry.path().filename());
  // Directory iteration has no fixed order. Exactly these two names also means that no temporary
  // file or folder stayed behind in the root.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"current", "versions"}));
}

// Each case breaks one thing, either the package or the place of the running executable, and must
// fail with its own message while the link and the versions folder stay as they were.
TEST_F(UpdaterTest, InstallRefusalsLeaveCurrentAlone) {
  struct Case {
    const char* name;
    std::string package;
    fs::path executable;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"escaping entry", testing::TarWriter().file("../../escaped", "x").file("bin/brenmoor", "", 0755).gzip(),
       config_.executable, "would leave its folder"},
      {"absolute entry", testing::TarWriter().file((dir_ / "escaped").string(), "x").gzip(), config_.executable,
       "would leave its folder"},
      {"no program", testing::TarWriter().file("bin/other", "", 0755).gzip(), config_.executable,
       "no program at bin/brenmoor"},
      {"not installed", new_program_package(), dir_ / "build/brenmoor", "not installed in an update layout"},
  };
  // This program really exists and is executable, so the refusal is about the layout around it and
  // not about a missing file.
  write_file(dir_ / "build/brenmoor", "#!/bin/sh\n", 0755);
  // The package is handed to install() directly, so the release needs no URL or signature for
  // these refusals.
  Release release;
  release.version = "0.2.1";
  for (const Case& c : cases) {
    UpdaterConfig config = config_;
    config.executable = c.executable;
    auto installed = Updater::build(config).value().install(release, c.package);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().kind(), Kind::install) << c.name;
    EXPECT_NE(installed.error().message().find(c.error_part), std::string::npos)
        << c.name << ": " << installed.error().message();
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.2.0") << c.name;
    EXPECT_FALSE(fs::exists(root() / "versions/0.2.1")) << c.name;
    // The two escaping packages aim at different places: the absolute entry at the scratch folder,
    // the relative one two levels above wherever it is unpacked. Both likely landing places are
    // looked at.
    EXPECT_FALSE(fs::exists(dir_ / "escaped")) << c.name;
    EXPECT_FALSE(fs::exists(root() / "escaped")) << c.name;
  }
  // Only the last case's package holds a program that leaves this mark, so this shows that a
  // refused install starts nothing.
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

TEST(StartDetached, TheProgramLeadsASessionOfItsOwn) {
  vellicor::testing::ScratchDir dir;
  // The program records its id and its session's, the second one last and whole.
  const std::string ids = (dir / "ids").string();
  // Field 6 of /proc/PID/stat is the session id. Splitting at spaces works because the command
  // name, field 2, has no space here. The rename makes `ids` appear complete, so waiting for it to
  // exist is enough.
  vellicor::testing::write_script(dir / "program", "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > '" + ids + ".tmp'\nmv '" +
                                                       ids + ".tmp' '" + ids + "'\n");
  ASSERT_TRUE(start_detached(dir / "program"));
  ASSERT_TRUE(vellicor::testing::eventually([&] { return fs::exists(dir / "ids"); }));
  std::istringstream words(read_file(dir / "ids").value());
  std::string pid, session;
  words >> pid >> session;
  // Two empty strings would pass the comparison below.
  EXPECT_FALSE(pid.empty());
  // A session's id is the process id of its leader, so equal numbers mean that the program did not
  // stay in the test's session.
  EXPECT_EQ(session, pid);
}

TEST(StartDetached, AProgramThatCannotRunIsAnErrorNamingIt) {
  vellicor::testing::ScratchDir dir;
  write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
  // Two different causes, no such file and a file without the execute bit, must both reach the
  // caller as an error.
  for (const fs::path& program : {dir / "missing", dir / "not-executable"}) {
    auto started = start_detached(program);
    ASSERT_FALSE(started) << program;
    EXPECT_EQ(started.error().kind(), Kind::start);
    EXPECT_TRUE(started.error().message().starts_with(program.string() + " could not be started: "))
        << started.error().message();
  }
}

}  // namespace
}  // namespace vellicor::update
