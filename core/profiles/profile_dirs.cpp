#include "core/profiles/profile_dirs.h"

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
