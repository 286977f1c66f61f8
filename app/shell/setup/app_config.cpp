/*
 * Builds the application's configuration from compiled constants, of which only the version needs
 * parsing and can fail. `update::parse_version` decides whether a version is valid; the code here
 * then cuts out the two text parts.
 */
#include "app/shell/setup/app_config.h"

#include <optional>

#include "core/base/try.h"
#include "core/update/version.h"

namespace vellicor::shell {

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const std::optional<update::Version> parsed = update::parse_version(text);
  if (!parsed) return std::unexpected("invalid semantic version: " + std::string(text));
  SemanticVersion v;
  v.major = parsed->major;
  v.minor = parsed->minor;
  v.patch = parsed->patch;
  // The parts after "+" and "-" as written.
  const std::size_t plus = text.find('+');
  // The build part is cut off first because it may itself contain a dash: "1.0.0+a-b" has build
  // "a-b" and no pre-release.
  if (plus != std::string_view::npos) v.build = std::string(text.substr(plus + 1));
  const std::string_view rest = text.substr(0, plus);
  // The first dash ends the numbers and later ones belong to the pre-release, so "1.2.3-alpha-1+x"
  // gives "alpha-1".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
  }
  return v;
}

std::expected<AppConfig, std::string> build_app_config() {
  auto version = VELLICOR_TRY(parse_semantic_version(kAppVersion));
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = version;
  config.identifier = std::string(kAppIdentifier);
  config.window = WindowConfig{
      .label = std::string(kMainWindowLabel),
      .url = "index.html",
      .title = std::string(kProductName),
      .width = 1320,
      .height = 840,
      .min_width = 960,
      .min_height = 600,
  };
  config.content_security_policy = std::string(kContentSecurityPolicy);
  config.icons = {"32x32.png", "128x128.png", "icon.png"};
  return config;
}

}  // namespace vellicor::shell
