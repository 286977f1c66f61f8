/*
 * Works out which variables a child must lose and which it must gain to run under a sign-in
 * profile. The result is a list of changes; this process's own environment is only read. Removals
 * are gathered first, from the inherited names that look like credentials, a fixed list and git's
 * repository names. The provider's folders and possibly a PATH are then set, and names that are
 * set are dropped from the removals at the end.
 */
#include "core/profiles/profile_env.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"
#include "core/git/repository_env.h"
#include "core/profiles/profile_dirs.h"
#include "core/programs/search.h"

namespace vellicor::profiles {

using records::LoginProfile;

namespace {

// These are listed for removal even when they are not inherited. The order shows in the result of
// `credential_env_names`.
constexpr std::array<std::string_view, 16> kFixedCredentialNames = {
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_TOKEN",
    "ANTHROPIC_PROFILE",
    "ANTHROPIC_FEDERATION_RULE_ID",
    "ANTHROPIC_ORGANIZATION_ID",
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    "OPENAI_API_KEY",
    "CODEX_API_KEY",
    "CODEX_ACCESS_TOKEN",
    "CODEX_AUTH",
    "CODEX_HOME",
    "CLAUDE_CONFIG_DIR",
    "ANTHROPIC_CONFIG_DIR",
};

// The last entry is a whole variable name without a closing underscore, so it matches itself and
// anything longer.
constexpr std::array<std::string_view, 5> kCredentialPrefixes = {
    "ANTHROPIC_", "CLAUDE_", "OPENAI_", "CODEX_", "AWS_BEARER_TOKEN_BEDROCK",
};

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace

// The exception has to be tested before the prefixes, because it begins with CLAUDE_ too. It is
// compared whole, so a longer name such as CLAUDE_CODE_GIT_BASH_PATH_2 still counts as a
// credential.
bool is_credential_env_name(std::string_view name) {
  const std::string upper = ascii_upper(name);
  if (upper == "CLAUDE_CODE_GIT_BASH_PATH") return false;
  return std::any_of(kCredentialPrefixes.begin(), kCredentialPrefixes.end(),
                     [&](std::string_view prefix) { return upper.starts_with(prefix); });
}

std::vector<std::string> credential_env_names(const os::Environment& inherited) {
  std::vector<std::string> names;
  for (const auto& entry : inherited.entries()) {
    const auto name = os::Environment::name_of(entry);
    if (is_credential_env_name(name)) names.emplace_back(name);
  }
  for (const auto fixed : kFixedCredentialNames) {
    // Case is ignored here, so an inherited codex_home stands for CODEX_HOME and the fixed
    // spelling is not added.
    const bool present = std::any_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return equal_ignoring_ascii_case(n, fixed); });
    if (!present) names.emplace_back(fixed);
  }
  return names;
}

ProfileEnv profile_env(const LoginProfile& profile, const std::filesystem::path& program) {
  return profile_env(profile, program, os::Environment::current());
}

ProfileEnv profile_env(const LoginProfile& profile, const std::filesystem::path& program,
                       const os::Environment& inherited) {
  ProfileEnv env;
  env.remove = credential_env_names(inherited);
  // An agent works on the repository of its folder, never on one this program's environment names.
  const auto& git_names = git::repository_env_names();
  env.remove.insert(env.remove.end(), git_names.begin(), git_names.end());
  if (profile.provider == "codex" || profile.provider == "fake-codex") {
    env.set["CODEX_HOME"] = (profile.dir / "codex").string();
  } else if (profile.provider == "claude" || profile.provider == "fake-claude") {
    const auto dirs = claude_config_dirs(profile);
    env.set["CLAUDE_CONFIG_DIR"] = dirs[0].string();
    env.set["ANTHROPIC_CONFIG_DIR"] = dirs[1].string();
  }
  if (auto path = programs::child_path_for(program, inherited.get("PATH"))) env.set["PATH"] = std::move(*path);
  // This must follow the last change to `env.set`, or a name set later would stay in both lists.
  // The match is exact: with CODEX_HOME set, an inherited codex_home is still removed.
  std::erase_if(env.remove, [&](const std::string& name) { return env.set.contains(name); });
  return env;
}

}  // namespace vellicor::profiles
