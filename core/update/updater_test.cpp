#include "core/update/updater.h"

#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/update/test_https_server.h"
#include "core/update/test_tar.h"

namespace vellicor::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellicor::testing::run_program;
using vellicor::testing::write_file;

// An installed 0.2.0 under <scratch>/root, a signing key made for this run, and an update server.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = run_program({"minisign", "-G", "-W", "-p", dir_ / "k.pub", "-s", dir_ / "k.key"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    write_file(root() / "versions/0.2.0/bin/brenmoor", "#!/bin/sh\n", 0755);
    fs::create_directory_symlink("versions/0.2.0", root() / "current");

    auto& routes = server_.routes();
    routes.Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
    routes.Get("/pkg.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/gzip");
    });
    server_.start();

    config_.endpoint = server_.url("/updates/latest.json");
    config_.public_key = base64_encode(read_file_or_empty(dir_ / "k.pub"));
    config_.current_version = "0.2.0";
    config_.manifest_fetch.ca_file = server_.ca_file();
    config_.package_fetch.ca_file = server_.ca_file();
    config_.executable = root() / "current/bin/brenmoor";
  }

  fs::path root() const { return dir_ / "root"; }

  // The new program leaves a mark when it runs.
  std::string new_program_package() const {
    return testing::TarWriter()
        .file("bin/brenmoor", "#!/bin/sh\necho started > '" + (dir_ / "started").string() + "'\n", 0755)
        .gzip();
  }

  // Serves `package` signed with the run's key, offered as `version`.
  void offer(const std::string& version, const std::string& package, const std::string& notes_json = "null",
             const std::string& url = "") {
    write_file(dir_ / "pkg", package);
    auto signed_ = run_program({"minisign", "-S", "-s", dir_ / "k.key", "-m", dir_ / "pkg", "-x", dir_ / "pkg.sig"});
    ASSERT_EQ(signed_.exit_code, 0) << signed_.output;
    std::lock_guard lock(mutex_);
    package_ = package;
    manifest_ = R"({"version":")" + version + R"(","notes":)" + notes_json +
                R"(,"pub_date":"2026-12-14T12:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                (url.empty() ? server_.url("/pkg.tar.gz") : url) + R"(","signature":")" +
                base64_encode(read_file_or_empty(dir_ / "pkg.sig")) + R"("}}})";
  }

  void serve_package(const std::string& package) {
    std::lock_guard lock(mutex_);
    package_ = package;
  }

  vellicor::testing::ScratchDir dir_;
  testing::TestHttpsServer server_{dir_.path()};
  UpdaterConfig config_;
  std::mutex mutex_;
  std::string manifest_;
  std::string package_;
};

TEST_F(UpdaterTest, BuildNeedsEndpointAndKey) {
  UpdaterConfig no_endpoint = config_;
  no_endpoint.endpoint.clear();
  EXPECT_EQ(Updater::build(no_endpoint).error(), "Updater does not have any endpoints set.");
  UpdaterConfig bad_key = config_;
  bad_key.public_key = "bm90IGEga2V5";
  EXPECT_FALSE(Updater::build(bad_key));
  EXPECT_TRUE(Updater::build(config_));
}

TEST_F(UpdaterTest, CheckFindsNewerReleasesOnly) {
  const auto updater = Updater::build(config_).value();
  offer("0.2.0", new_program_package());
  auto same = updater.check();
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->has_value());

  offer("0.2.1", new_program_package(), R"("Faster start.")");
  auto newer = updater.check();
  ASSERT_TRUE(newer && newer->has_value());
  EXPECT_EQ((*newer)->version, "0.2.1");
  EXPECT_EQ((*newer)->notes, "Faster start.");

  UpdaterConfig missing = config_;
  missing.endpoint = server_.url("/nothing.json");
  auto failed = Updater::build(missing).value().check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Download request failed with status: 404 Not Found");
}

TEST_F(UpdaterTest, DownloadGivesOnlyVerifiedBytes) {
  const auto updater = Updater::build(config_).value();
  const std::string package = new_program_package();
  offer("0.2.1", package);
  const Release release = updater.check().value().value();
  auto good = updater.download(release);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, package);

  std::string flipped = package;
  flipped[flipped.size() / 2] ^= 0x10;
  serve_package(flipped);
  auto bad = updater.download(release);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "the signature does not match the package");

  Release plain = release;
  plain.url = "http://127.0.0.1:9/pkg.tar.gz";
  EXPECT_EQ(updater.download(plain).error(),
            "the update download URL http://127.0.0.1:9/pkg.tar.gz does not use the `https` protocol");
}

TEST_F(UpdaterTest, InstallSwitchesCurrentAndStartsTheNewProgram) {
  const auto updater = Updater::build(config_).value();
  offer("0.2.1", new_program_package());
  const Release release = updater.check().value().value();
  const std::string verified = updater.download(release).value();
  auto started = updater.install(release, verified);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, root() / "current/bin/brenmoor");
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.2.1");
  EXPECT_TRUE(fs::exists(root() / "versions/0.2.0/bin/brenmoor"));
  EXPECT_TRUE(vellicor::testing::eventually([&] { return fs::exists(dir_ / "started"); }));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"current", "versions"}));
}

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
  write_file(dir_ / "build/brenmoor", "#!/bin/sh\n", 0755);
  Release release;
  release.version = "0.2.1";
  for (const Case& c : cases) {
    UpdaterConfig config = config_;
    config.executable = c.executable;
    auto installed = Updater::build(config).value().install(release, c.package);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.2.0") << c.name;
    EXPECT_FALSE(fs::exists(root() / "versions/0.2.1")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "escaped")) << c.name;
    EXPECT_FALSE(fs::exists(root() / "escaped")) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "started"));
}

}  // namespace
}  // namespace vellicor::update
