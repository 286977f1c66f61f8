/*
 * Parses semantic version text into its numbers and identifiers, and builds the application's
 * configuration from constants. The configuration starts with the version: when that does not
 * parse, its error is handed on and no configuration is made. The parser cuts the optional parts
 * off the end first and then reads the three numbers from what is left.
 */
#include "app/shell/app_config.h"

#include <charconv>
#include <optional>

namespace vellicor::shell {

namespace {

// Takes plain decimal digits without leading zeros: "0" and "10" pass, "" and "01" do not. Text
// left over, as in "1x", and a value beyond 64 bits are refused too.
std::optional<std::uint64_t> parse_number(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // A leading, doubled or trailing dot leaves an empty part, so ".a", "a..b" and "a." are
    // refused.
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const auto fail = [&] { return std::unexpected("invalid semantic version: " + std::string(text)); };
  SemanticVersion v;
  std::string_view rest = text;
  // The build part goes first because it may hold a dash itself: in "1.0.0+a-b" the dash must not
  // begin a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build)) return fail();
    rest = rest.substr(0, plus);
  }
  // Cut at the first dash, so "1.0.0-rc-1" keeps "rc-1" whole.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return fail();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail();
    const auto n = parse_number(rest.substr(0, dot));
    if (!n) return fail();
    *parts[i] = *n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::expected<AppConfig, std::string> build_app_config() {
  auto version = parse_semantic_version(kAppVersion);
  if (!version) return std::unexpected(version.error());
  AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = *version;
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
