#pragma once
// What Codex reports about a profile's sign-in, and whether its credentials live in the profile.

#include <filesystem>

#include "core/base/json.h"
#include "core/records/profile.h"

namespace vellicor::codex {

// The profile's state from an "account/read" result: signed out without an account; signed in
// with "apiKey" or "chatgpt" when the credentials are the profile's own; unsupported otherwise.
records::ProfileStatus codex_account_status(const Json& result, bool credentials_in_profile);

// True when the Codex home holds an auth.json, or its config.toml names a credentials store.
bool codex_credentials_in_profile(const std::filesystem::path& codex_home);

// True when a line of config.toml, cut at its first "#" and without its spaces (tabs stay), is
// exactly cli_auth_credentials_store="auto", ="file" or ="keyring".
bool codex_credentials_store(const std::filesystem::path& codex_home);

}  // namespace vellicor::codex
