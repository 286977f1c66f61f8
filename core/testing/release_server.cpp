/*
 * Sets up a signed update feed and an installed copy for the updater to replace. The constructor
 * makes the key, lays out the installation and starts the server; offer() signs a package on disk
 * and publishes it with its manifest, and config() points an updater at all of this. The route
 * handlers run on the server's threads while a test changes the offer, so manifest_ and package_
 * are touched only under mutex_.
 */
#include "core/testing/release_server.h"

#include "core/base/base64.h"
#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/testing/tar_writer.h"

namespace vellicor::testing {

namespace fs = std::filesystem;
using update::UpdaterConfig;

TestReleaseServer::TestReleaseServer(const fs::path& dir) : dir_(dir), server_(dir / "tls") {
  // -W makes a key without a password, so neither this nor the signing in offer() stops at a
  // prompt.
  run_or_throw({"minisign", "-G", "-W", "-p", dir_ / "k.pub", "-s", dir_ / "k.key"});
  vellicor::testing::write_file(install() / "versions/0.2.0/bin/brenmoor", "#!/bin/sh\n", 0755);
  // A relative target resolves from the link's own folder, so it stays within install() wherever
  // `dir` is.
  fs::create_directory_symlink("versions/0.2.0", install() / "current");

  server_.routes().Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (manifest_.empty()) res.status = 404;
    res.set_content(manifest_, "application/json");
  });
  server_.routes().Get("/pkg.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.set_content(package_, "application/gzip");
  });
  server_.start();
}

UpdaterConfig TestReleaseServer::config() const {
  UpdaterConfig config;
  config.endpoint = server_.url("/updates/latest.json");
  // The whole public key file is encoded, its comment line included, not just the key.
  config.public_key = base64_encode(read_file_or_empty(dir_ / "k.pub"));
  config.current_version = "0.2.0";
  config.manifest_fetch.ca_file = server_.ca_file();
  config.package_fetch.ca_file = server_.ca_file();
  config.executable = install() / "current/bin/brenmoor";
  return config;
}

std::string TestReleaseServer::program_package(const fs::path& mark) {
  // The path stands in single quotes in the script, so `mark` must not contain one.
  return TarWriter().file("bin/brenmoor", "#!/bin/sh\necho started > '" + mark.string() + "'\n", 0755).gzip();
}

void TestReleaseServer::offer(const std::string& version, const std::string& package, const std::string& notes_json,
                              const std::string& url, const std::string& signed_version) {
  vellicor::testing::write_file(dir_ / "pkg", package);
  // A differing `signed_version` gives a validly signed package whose comment contradicts the
  // manifest, say 0.4.0 offered but 0.3.0 signed.
  const std::string comment =
      update::release_comment(signed_version.empty() ? version : signed_version, update::kPlatform);
  run_or_throw({"minisign", "-S", "-s", dir_ / "k.key", "-m", dir_ / "pkg", "-x", dir_ / "pkg.sig", "-t", comment});
  const std::string signature = base64_encode(read_file_or_empty(dir_ / "pkg.sig"));
  // Taken only after signing, so requests meanwhile see the previous offer, and package and
  // manifest then change together.
  std::lock_guard lock(mutex_);
  package_ = package;
  // The arguments are pasted in unescaped: `notes_json` has to be JSON already, so a text brings
  // its own quotes.
  manifest_ = R"({"version":")" + version + R"(","notes":)" + notes_json +
              R"(,"pub_date":"2026-12-14T12:00:00Z","platforms":{"linux-x86_64":{"url":")" +
              (url.empty() ? server_.url("/pkg.tar.gz") : url) + R"(","signature":")" + signature + R"("}}})";
}

void TestReleaseServer::serve_package(std::string package) {
  std::lock_guard lock(mutex_);
  package_ = std::move(package);
}

void TestReleaseServer::withdraw() {
  std::lock_guard lock(mutex_);
  // The package stays available at its path; only the manifest turns into a 404.
  manifest_.clear();
}

}  // namespace vellicor::testing
