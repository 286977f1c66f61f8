#pragma once
// The self-updater: asks the update endpoint for its manifest, downloads and verifies the package a
// newer release names, and installs it into the installation layout. Every step blocks; callers run
// them off the async workers.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/https_fetch.h"
#include "core/update/manifest.h"
#include "core/update/minisign.h"
#include "core/update/package_unpack.h"
#include "core/update/update_error.h"

namespace vellicor::update {

struct UpdaterConfig {
  std::string endpoint;    // https address of the manifest
  std::string public_key;  // base64 of the minisign public-key file
  std::string current_version;
  FetchOptions manifest_fetch{.max_bytes = 1 << 20};
  FetchOptions package_fetch{.timeout = std::chrono::minutes(15), .max_bytes = std::size_t{512} << 20};
  UnpackLimits unpack;
  std::filesystem::path executable = "/proc/self/exe";  // the running program, to find its installation
};

class Updater {
 public:
  // Fails with `not_set_up` ("Updater does not have any endpoints set.") without an endpoint or a
  // public key, and with `bad_key` when the key is malformed.
  static UpdateResult<Updater> build(UpdaterConfig config);

  // The newer release the endpoint offers, nullopt when there is none.
  UpdateResult<std::optional<Release>> check() const;
  // The package's bytes, only once its signature has been verified against the public key.
  UpdateResult<std::string> download(const Release& release) const;
  // Installs verified bytes and starts the new program; gives its path. The caller then ends this process.
  UpdateResult<std::filesystem::path> install(const Release& release, std::string_view verified_package) const;

 private:
  Updater(UpdaterConfig config, MinisignPublicKey key) : config_(std::move(config)), key_(key) {}
  UpdaterConfig config_;
  MinisignPublicKey key_;
};

// The trusted comment a release's signature carries: "brenmoor <version> <platform>", as
// scripts/make-package signs it.
std::string release_comment(std::string_view version, std::string_view platform);

// Verifies the package against the release's signature, and that the signed comment names the
// release's version and this platform: a package signed for another release is refused even when
// its signature holds.
UpdateResult<void> verify_release(const MinisignPublicKey& key, const Release& release, std::string_view package);

// Starts `program` detached from this process (its own session, outside any job, standard streams
// on /dev/null); it is not ended when this process ends.
UpdateResult<void> start_detached(const std::filesystem::path& program);

}  // namespace vellicor::update
