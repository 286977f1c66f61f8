/*
 * Works out the data and cache folders from environment variables, falling back to the home
 * folder. `choose_data_dir` tries the application's own variable and then goes through
 * `app_local_data_dir` and `user_data_home` to `xdg_dir`, which the cache folder shares. The
 * environment is read through the `EnvLookup` passed in, so a caller can supply other values.
 */
#include "app/shell/setup/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/shell/setup/app_config.h"

namespace vellicor::shell {

namespace {

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The call also returns 0 when the user has no entry, leaving `found` null, so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    // `pw_dir` points into `buf`; the path copies it before the buffer goes away.
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> xdg_dir(const EnvLookup& env, const char* variable,
                                                          const char* fallback) {
  if (auto value = env(variable); value && !value->empty()) {
    std::filesystem::path p(*value);
    // Relative values are invalid by the XDG rules and are ignored.
    if (p.is_absolute()) return p;
  }
  // With HOME=/home/u and XDG_DATA_HOME set to "data", the relative value is skipped and the
  // result is /home/u/.local/share.
  auto home = home_dir(env);
  if (!home) return std::unexpected(std::string("the home folder could not be determined"));
  return *home / fallback;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied because a later change to the environment can invalidate the pointer.
  return std::string(value);
}

std::expected<std::filesystem::path, std::string> user_data_home(const EnvLookup& env) {
  return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> user_cache_home(const EnvLookup& env) {
  return xdg_dir(env, "XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> app_local_data_dir(const EnvLookup& env) {
  auto base = user_data_home(env);
  if (!base) return base;
  return *base / std::string(kAppIdentifier);
}

bool data_dir_from_variable(const EnvLookup& env) {
  const auto dir = env("VELLICOR_DATA_DIR");
  return dir && !dir->empty();
}

std::expected<std::filesystem::path, std::string> choose_data_dir(const EnvLookup& env) {
  if (data_dir_from_variable(env)) return std::filesystem::path(*env("VELLICOR_DATA_DIR"));
  return app_local_data_dir(env);
}

}  // namespace vellicor::shell
