#pragma once
// A sign-in profile's folders: where each agent program keeps its configuration (and with it its
// sign-in) for the profile, and the Codex configuration file written into them.
//
//   <data>/profiles/<id>/codex       Codex's home folder (providers "codex", "fake-codex")
//   <data>/profiles/<id>/claude      Claude Code's configuration folder ("claude", "fake-claude")
//   <data>/profiles/<id>/anthropic   a second configuration folder for the same providers

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/records/profile.h"

namespace vellicor::profiles {

// The text written to a profile's codex/config.toml.
inline constexpr std::string_view kCodexConfigText =
    "# Written by Brenmoor. Non-secret.\n"
    "# Sign-in tokens go to the system keyring, one entry per profile.\n"
    "cli_auth_credentials_store = \"auto\"\n";

// An older text that is replaced whenever it is found exactly.
inline constexpr std::string_view kOldCodexConfigText =
    "# Written by Vellicor. Non-secret.\n"
    "cli_auth_credentials_store = \"file\"\n";

// A new profile record: id "<provider>-<8 random hex digits>", dir <profiles_dir>/<id>. Nothing is
// created on disk and the id is not checked against existing ones.
records::LoginProfile new_login_profile(const std::filesystem::path& profiles_dir, std::string provider,
                                        std::string label);

// The profile's Claude Code folders: dir/claude, then dir/anthropic.
std::array<std::filesystem::path, 2> claude_config_dirs(const records::LoginProfile& profile);

// Creates the profile's folders for its provider; for Codex profiles also writes config.toml when
// it is missing, unreadable, not UTF-8, or exactly the older text (any other content is the user's).
// An unreadable or non-UTF-8 file is first renamed to "config.toml.unreadable-<ms>", as the stores
// keep theirs, and a line on standard error says so; when it cannot be renamed, it is not replaced
// and the rename's error is returned.
std::expected<void, std::error_code> prepare_profile_dir(const records::LoginProfile& profile);

}  // namespace vellicor::profiles
