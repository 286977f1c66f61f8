#pragma once
// Where the application keeps its data: VELLICOR_DATA_DIR when set and not empty (used unchanged),
// else the user's data folder ($XDG_DATA_HOME, else ~/.local/share) joined with the application
// identifier. An empty VELLICOR_DATA_DIR counts as unset: an empty path names no folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vellicor::shell {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the process environment.
std::optional<std::string> process_env(const char* name);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share (the passwd entry's home
// when HOME is unset or empty). An error when no home folder can be found.
std::expected<std::filesystem::path, std::string> user_data_home(const EnvLookup& env = process_env);

// The same for caches: $XDG_CACHE_HOME, else $HOME/.cache.
std::expected<std::filesystem::path, std::string> user_cache_home(const EnvLookup& env = process_env);

// The application's own folder under the user's data folder ("<data home>/dev.vellicor.desktop").
std::expected<std::filesystem::path, std::string> app_local_data_dir(const EnvLookup& env = process_env);

// Whether VELLICOR_DATA_DIR chooses the data folder (it is set and not empty).
bool data_dir_from_variable(const EnvLookup& env = process_env);

// The data folder of this run. Nothing is created.
std::expected<std::filesystem::path, std::string> choose_data_dir(const EnvLookup& env = process_env);

}  // namespace vellicor::shell
