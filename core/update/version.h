#pragma once
// Semantic versions ("1.2.3", "1.2.3-rc.1", "1.2.3+build") and their order of precedence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after '-'; build metadata is dropped
};

// nullopt for anything that is not a semantic version (a leading "v" is not accepted either).
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_versions(const Version& a, const Version& b);

}  // namespace vellicor::update
