/*
 * Carries an update from the manifest to the running new program: check() fetches and reads the
 * manifest, download() fetches the package and verifies it, install() unpacks it and starts the
 * result. The caller passes the Release and the bytes from one step to the next, since the Updater
 * keeps only its configuration and the parsed key. install() does not verify again, so it must be
 * given what download() returned.
 */
#include "core/update/updater.h"

#include "core/base/try.h"
#include "core/os/spawner.h"
#include "core/update/install_layout.h"

namespace vellicor::update {

namespace {

using Kind = UpdateError::Kind;

// A step's error text as an update error of `kind`, for VELLICOR_TRY_WITH.
auto failed(Kind kind) {
  // The returned std::unexpected converts to any UpdateResult, so one helper serves every return
  // type here.
  return [kind](std::string message) { return std::unexpected(UpdateError(kind, std::move(message))); };
}

}  // namespace

UpdateResult<Updater> Updater::build(UpdaterConfig config) {
  if (config.endpoint.empty()) return failed(Kind::not_set_up)("Updater does not have any endpoints set.");
  // Tested before parsing, so a missing key is reported as `not_set_up` and not as `bad_key`.
  if (config.public_key.empty()) return failed(Kind::not_set_up)("Updater does not have a public key set.");
  auto key = VELLICOR_TRY_WITH(return, failed(Kind::bad_key), parse_minisign_public_key(config.public_key));
  return Updater(std::move(config), key);
}

UpdateResult<std::optional<Release>> Updater::check() const {
  auto manifest = VELLICOR_TRY_WITH(return, failed(Kind::fetch), fetch_https(config_.endpoint, config_.manifest_fetch));
  return VELLICOR_TRY_WITH(return, failed(Kind::manifest), read_manifest(manifest, kPlatform, config_.current_version));
}

UpdateResult<std::string> Updater::download(const Release& release) const {
  auto package = VELLICOR_TRY_WITH(return, failed(Kind::fetch), fetch_https(release.url, config_.package_fetch));
  // The error is already an UpdateError and passes through unchanged.
  VELLICOR_TRY(verify_release(key_, release, package));
  return package;
}

std::string release_comment(std::string_view version, std::string_view platform) {
  return "brenmoor " + std::string(version) + " " + std::string(platform);
}

UpdateResult<void> verify_release(const MinisignPublicKey& key, const Release& release, std::string_view package) {
  auto comment = VELLICOR_TRY_WITH(return, failed(Kind::signature), verify_minisign(key, release.signature, package));
  const std::string expected = release_comment(release.version, kPlatform);
  // The comment is compared only after the signature held. A package signed as 0.2.0 but listed as
  // 0.2.1 fails here.
  if (comment != expected) {
    return failed(Kind::signature)("the package is signed as \"" + comment + "\", not as \"" + expected + "\"");
  }
  return {};
}

UpdateResult<std::filesystem::path> Updater::install(const Release& release, std::string_view verified_package) const {
  auto layout = VELLICOR_TRY_WITH(return, failed(Kind::install), find_install_layout(config_.executable));
  auto program = VELLICOR_TRY_WITH(return, failed(Kind::install),
                                         install_version(layout, release.version, verified_package, config_.unpack));
  // If the start fails, the new version stays installed; nothing is rolled back here.
  VELLICOR_TRY(start_detached(program));
  return program;
}

UpdateResult<void> start_detached(const std::filesystem::path& program) {
  // Outside any job and without the death signal, so the new program outlives this process.
  os::SpawnRequest request;
  request.program = program.string();
  request.die_with_parent = false;
  auto child = os::spawn(request);
  if (!child) return failed(Kind::start)(program.string() + " could not be started: " + child.error().message());
  child->detach();
  return {};
}

}  // namespace vellicor::update
