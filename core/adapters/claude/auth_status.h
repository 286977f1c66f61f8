#pragma once
// Whether a Claude Code profile is signed in: `claude auth status` run with the profile's
// environment, and a check that the sign-in it reports really lives in the profile's own folder.

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/records/profile.h"

namespace vellicor::claude {

// Reads the output of `claude auth status` (one JSON object, blanks around it allowed). Outcomes,
// tested in this order: not JSON (error); no string "configDirectory" (unsupported: the version
// cannot prove isolation); another folder than `config_dir` (unsupported); "loggedIn" not the
// boolean true or "authMethod" missing / "none" (signed out); "api_key" (signed in);
// "claude.ai" with `credentials_exist` (signed in) or without (unsupported); any other method
// (unsupported). The account is "subscriptionType" when it is a string.
records::ProfileStatus parse_claude_auth_status(std::string_view text, const std::filesystem::path& config_dir,
                                                bool credentials_exist);

// Prepares the profile's folders, runs `<program> auth status` (at most `limit`) and reads its
// output; the exit code never decides. Never fails: problems come back as `error`.
asio::awaitable<records::ProfileStatus> check_claude_status(std::filesystem::path program,
                                                            records::LoginProfile profile,
                                                            std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace vellicor::claude
