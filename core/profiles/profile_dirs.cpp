#include "core/profiles/profile_dirs.h"

#include <cstdio>

#include "core/base/files.h"
#include "core/base/ids.h"
#include "core/base/text.h"

namespace vellicor::profiles {

using records::LoginProfile;

namespace fs = std::filesystem;

namespace {

bool is_codex(std::string_view provider) { return provider == "codex" || provider == "fake-codex"; }
bool is_claude(std::string_view provider) { return provider == "claude" || provider == "fake-claude"; }

std::expected<void, std::error_code> create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

// A config.toml that cannot be read as UTF-8 text is still the user's: it is moved aside under the
// name the stores give their unreadable files, and said so on standard error, before it is replaced.
std::expected<void, std::error_code> set_aside(const fs::path& config) {
  auto kept = keep_unreadable(config);
  if (!kept) {
    // Gone meanwhile (another preparation of this profile set it aside): nothing is left to keep.
    if (kept.error() == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(kept.error());
  }
  std::fprintf(stderr, "vellicor: %s could not be read as UTF-8 text; it was kept as %s and replaced\n", config.c_str(),
               kept->c_str());
  return {};
}

}  // namespace

LoginProfile new_login_profile(const fs::path& profiles_dir, std::string provider, std::string label) {
  LoginProfile profile;
  profile.id = provider + "-" + new_profile_suffix();
  profile.dir = profiles_dir / profile.id;
  profile.provider = std::move(provider);
  profile.label = std::move(label);
  return profile;
}

std::array<fs::path, 2> claude_config_dirs(const LoginProfile& profile) {
  return {profile.dir / "claude", profile.dir / "anthropic"};
}

std::expected<void, std::error_code> prepare_profile_dir(const LoginProfile& profile) {
  if (is_codex(profile.provider)) {
    const fs::path home = profile.dir / "codex";
    if (auto made = create_folders(home); !made) return made;
    const fs::path config = home / "config.toml";
    auto current = read_file(config);
    if (current && is_valid_utf8(*current) && *current != kOldCodexConfigText) return {};
    // Whatever is there but the older text of ours is the user's, kept before it is replaced.
    const bool missing = !current && current.error() == std::errc::no_such_file_or_directory;
    const bool older_text = current && *current == kOldCodexConfigText;
    if (!missing && !older_text) {
      if (auto kept = set_aside(config); !kept) return kept;
    }
    return write_file_atomic(config, kCodexConfigText);
  }
  if (is_claude(profile.provider)) {
    for (const auto& dir : claude_config_dirs(profile)) {
      if (auto made = create_folders(dir); !made) return made;
    }
    return {};
  }
  return create_folders(profile.dir);
}

}  // namespace vellicor::profiles
