#pragma once
// The environment of a child that runs with a sign-in profile: the program is pointed at the
// profile's folders, and provider credentials the user's own environment may hold are hidden, and
// so are git's variables that name a repository (git/repository_env.h): an agent works on the
// repository of the folder it runs in.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/environment.h"
#include "core/records/profile.h"

namespace vellicor::profiles {

// Changes to the inherited environment: every name of `remove` is removed first, then every pair of
// `set` is set (see `apply_env`).
struct ProfileEnv {
  std::vector<std::string> remove;
  std::map<std::string, std::string> set;  // ordered by name

  bool operator==(const ProfileEnv&) const = default;
};

// The environment of `program` (the provider's program as found, or its simulator) run with the
// profile, against this process's environment. `remove` holds the credential names
// (`credential_env_names`), then `git::repository_env_names`. Besides the profile's folders and the
// hidden variables, a program found outside PATH gets its own folder in front of PATH
// (`programs::child_path_for`), so whatever it runs by name beside itself is found.
ProfileEnv profile_env(const records::LoginProfile& profile, const std::filesystem::path& program);
// The same against a given inherited environment.
ProfileEnv profile_env(const records::LoginProfile& profile, const std::filesystem::path& program,
                       const os::Environment& inherited);

// The inherited variables that `is_credential_env_name` accepts, in the environment's order and
// spelling, then the fixed credential names that are missing (compared ignoring ASCII case).
std::vector<std::string> credential_env_names(const os::Environment& inherited);

// True for names that begin (ASCII case ignored) with ANTHROPIC_, CLAUDE_, OPENAI_, CODEX_ or
// AWS_BEARER_TOKEN_BEDROCK, except CLAUDE_CODE_GIT_BASH_PATH.
bool is_credential_env_name(std::string_view name);

}  // namespace vellicor::profiles
