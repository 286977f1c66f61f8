#include "core/update/updater.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/update/install_layout.h"

namespace vellicor::update {

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  if (config.endpoint.empty()) return std::unexpected("Updater does not have any endpoints set.");
  if (config.public_key.empty()) return std::unexpected("Updater does not have a public key set.");
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return std::unexpected(key.error());
  return Updater(std::move(config), *key);
}

std::expected<std::optional<Release>, std::string> Updater::check() const {
  auto manifest = fetch_https(config_.endpoint, config_.manifest_fetch);
  if (!manifest) return std::unexpected(manifest.error());
  return read_manifest(*manifest, kPlatform, config_.current_version);
}

std::expected<std::string, std::string> Updater::download(const Release& release) const {
  auto package = fetch_https(release.url, config_.package_fetch);
  if (!package) return std::unexpected(package.error());
  if (auto verified = verify_release(key_, release, *package); !verified) return std::unexpected(verified.error());
  return package;
}

std::string release_comment(std::string_view version, std::string_view platform) {
  return "brenmoor " + std::string(version) + " " + std::string(platform);
}

std::expected<void, std::string> verify_release(const MinisignPublicKey& key, const Release& release,
                                                std::string_view package) {
  auto comment = verify_minisign(key, release.signature, package);
  if (!comment) return std::unexpected(comment.error());
  const std::string expected = release_comment(release.version, kPlatform);
  if (*comment != expected) {
    return std::unexpected("the package is signed as \"" + *comment + "\", not as \"" + expected + "\"");
  }
  return {};
}

std::expected<std::filesystem::path, std::string> Updater::install(const Release& release,
                                                                   std::string_view verified_package) const {
  auto layout = find_install_layout(config_.executable);
  if (!layout) return std::unexpected(layout.error());
  auto program = install_version(*layout, release.version, verified_package, config_.unpack);
  if (!program) return std::unexpected(program.error());
  if (auto started = start_detached(*program); !started) return std::unexpected(started.error());
  return program;
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program) {
  // The exec's outcome comes back through a close-on-exec pipe: closed without data means it started.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return std::unexpected(std::string("fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    // The middle process starts the program in a session of its own and leaves at once, so the new
    // program is not this process's child and outlives it.
    setsid();
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    const int failure = errno;
    [[maybe_unused]] auto n = write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  close(report[1]);
  int failure = 0;
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  waitpid(child, nullptr, 0);
  if (n == sizeof failure)
    return std::unexpected(program.string() + " could not be started: " + std::strerror(failure));
  return {};
}

}  // namespace vellicor::update
