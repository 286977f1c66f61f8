#pragma once
// Test-only: an update server with one installed copy to update. Under `dir`: a minisign key made
// for this run, an installed 0.2.0 under `install()`, and an HTTPS server (https_server.h) that
// serves the offered manifest at /updates/latest.json (404 while nothing is offered) and the package
// at /pkg.tar.gz.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/testing/https_server.h"
#include "core/update/updater.h"

namespace vellicor::testing {

class TestReleaseServer {
 public:
  explicit TestReleaseServer(const std::filesystem::path& dir);

  // The installation: versions/0.2.0/bin/brenmoor and current -> versions/0.2.0.
  std::filesystem::path install() const { return dir_ / "install"; }
  // The updater's settings for the installed copy: this server, the run's key and authority, 0.2.0.
  update::UpdaterConfig config() const;
  std::string url(std::string_view path) const { return server_.url(path); }

  // A package whose program writes "started" into `mark` when it runs.
  static std::string program_package(const std::filesystem::path& mark);

  // Offers `package`, signed with the run's key, as `version`; `url` defaults to /pkg.tar.gz. The
  // signature's trusted comment names `signed_version` (default: `version`).
  void offer(const std::string& version, const std::string& package, const std::string& notes_json = "null",
             const std::string& url = "", const std::string& signed_version = "");
  // Serves other bytes for the offered package, its signature unchanged.
  void serve_package(std::string package);
  // Offers nothing again.
  void withdraw();

 private:
  std::filesystem::path dir_;
  TestHttpsServer server_;
  std::mutex mutex_;
  std::string manifest_;
  std::string package_;
};

}  // namespace vellicor::testing
