/*
 * Decides whether a Codex sign-in belongs to a profile. One half maps an account/read result to a
 * profile status; the other looks in the Codex home for signs of stored credentials. The two meet
 * only in the credentials_in_profile flag, so the mapping itself reads no files.
 */
#include "core/adapters/codex/account.h"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/json_member.h"
#include "core/base/lines.h"
#include "core/base/text.h"

namespace vellicor::codex {

using records::ProfileStatus;

namespace {

std::string outside_profile(std::string_view method) {
  return "Account type '" + std::string(method) + "' uses credentials outside this profile.";
}

}  // namespace

ProfileStatus codex_account_status(const Json& result, bool credentials_in_profile) {
  const Json* account = find_member(result, "account");
  if (!account || account->is_null()) return ProfileStatus::signed_out();
  if (!find_member(*account, "type")) return ProfileStatus::unsupported(outside_profile(""));
  // A type that is not a string becomes empty, so {"type": 5} ends as unsupported with '' in the
  // text.
  const std::string method = member_as_string(*account, "type").value_or("");
  if (method != "apiKey" && method != "chatgpt") return ProfileStatus::unsupported(outside_profile(method));
  if (!credentials_in_profile) {
    return ProfileStatus::unsupported(
        "Signed in, but the credentials are not stored for this profile's CODEX_HOME (policy-managed storage?); "
        "isolation can't be verified.");
  }
  return ProfileStatus::signed_in(method, member_as_string(*account, "planType"));
}

bool codex_credentials_in_profile(const std::filesystem::path& codex_home) {
  std::error_code ec;
  // symlink_status does not follow links, so an auth.json that is a link counts even when its
  // target is gone. An error here counts as absent and falls through to config.toml.
  if (std::filesystem::exists(std::filesystem::symlink_status(codex_home / "auth.json", ec))) return true;
  return codex_credentials_store(codex_home);
}

bool codex_credentials_store(const std::filesystem::path& codex_home) {
  std::ifstream in(codex_home / "config.toml", std::ios::binary);
  if (!in) return false;
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // One invalid byte anywhere rejects the whole file, even when a matching line comes before it.
  if (!is_valid_utf8(text)) return false;
  for (std::string line : text_lines(text)) {
    line = line.substr(0, line.find('#'));
    std::erase(line, ' ');
    if (line == "cli_auth_credentials_store=\"auto\"" || line == "cli_auth_credentials_store=\"file\"" ||
        line == "cli_auth_credentials_store=\"keyring\"") {
      return true;
    }
  }
  return false;
}

}  // namespace vellicor::codex
