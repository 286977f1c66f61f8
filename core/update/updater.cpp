#include "core/update/updater.h"

#include "core/base/try.h"
#include "core/os/spawner.h"
#include "core/update/install_layout.h"

namespace vellicor::update {

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  if (config.endpoint.empty()) return std::unexpected("Updater does not have any endpoints set.");
  if (config.public_key.empty()) return std::unexpected("Updater does not have a public key set.");
  auto key = VELLICOR_TRY(parse_minisign_public_key(config.public_key));
  return Updater(std::move(config), key);
}

std::expected<std::optional<Release>, std::string> Updater::check() const {
  auto manifest = VELLICOR_TRY(fetch_https(config_.endpoint, config_.manifest_fetch));
  return read_manifest(manifest, kPlatform, config_.current_version);
}

std::expected<std::string, std::string> Updater::download(const Release& release) const {
  auto package = VELLICOR_TRY(fetch_https(release.url, config_.package_fetch));
  VELLICOR_TRY(verify_release(key_, release, package));
  return package;
}

std::string release_comment(std::string_view version, std::string_view platform) {
  return "brenmoor " + std::string(version) + " " + std::string(platform);
}

std::expected<void, std::string> verify_release(const MinisignPublicKey& key, const Release& release,
                                                std::string_view package) {
  auto comment = VELLICOR_TRY(verify_minisign(key, release.signature, package));
  const std::string expected = release_comment(release.version, kPlatform);
  if (comment != expected) {
    return std::unexpected("the package is signed as \"" + comment + "\", not as \"" + expected + "\"");
  }
  return {};
}

std::expected<std::filesystem::path, std::string> Updater::install(const Release& release,
                                                                   std::string_view verified_package) const {
  auto layout = VELLICOR_TRY(find_install_layout(config_.executable));
  auto program = VELLICOR_TRY(install_version(layout, release.version, verified_package, config_.unpack));
  VELLICOR_TRY(start_detached(program));
  return program;
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program) {
  // Outside any job and without the death signal, so the new program outlives this process.
  os::SpawnRequest request;
  request.program = program.string();
  request.die_with_parent = false;
  auto child = os::spawn(request);
  if (!child) return std::unexpected(program.string() + " could not be started: " + child.error().message());
  child->detach();
  return {};
}

}  // namespace vellicor::update
