#pragma once
// The compiled configuration: the application's identity, its one window and the content security
// policy of its pages. Nothing here is read at run time; changing a value means building again.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/setup/app_version.h"
#include "app/shell/setup/content_security_policy.h"

namespace vellicor::shell {

inline constexpr std::string_view kProductName = "Brenmoor";
inline constexpr std::string_view kAppIdentifier = "dev.vellicor.desktop";
inline constexpr std::string_view kPackageName = "vellicor";
inline constexpr std::string_view kAppDescription = "Desktop shell for AI coding agents with a thin web UI";
inline constexpr std::string_view kMainWindowLabel = "main";

// The pages' origin: assets are served from this scheme and host only.
inline constexpr std::string_view kAppScheme = "vellicor";
inline constexpr std::string_view kAppOrigin = "vellicor://localhost";

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // after "-", may be empty
  std::string build;        // after "+", may be empty
};

// MAJOR.MINOR.PATCH[-pre][+build] with no leading zeros in the numbers, as the updater reads versions
// (core/update/version.h).
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct WindowConfig {
  std::string label;
  std::string url;  // the page, relative to the app origin
  std::string title;
  int width = 0, height = 0;          // inner size in logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size in logical pixels
};

struct AppConfig {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  WindowConfig window;
  std::string content_security_policy;
  std::vector<std::string> icons;  // file names under the icon folder, smallest first
};

// Builds the configuration; fails only when a value above is malformed.
std::expected<AppConfig, std::string> build_app_config();

}  // namespace vellicor::shell
