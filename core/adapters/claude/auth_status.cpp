/*
 * Decides whether a profile is signed in by running the agent's status command and judging its
 * JSON. The coroutine prepares the folders, runs the program under a time limit, looks for the
 * credential file and hands all of it to the parser. The parser does not look for that file
 * itself, so its outcomes can be tested without running a program. Failures along the way become
 * status values that carry a message.
 */
#include "core/adapters/claude/auth_status.h"

#include <system_error>

#include "core/adapters/claude/profile_run.h"
#include "core/base/json.h"
#include "core/base/json_member.h"
#include "core/base/text.h"
#include "core/os/run_async.h"
#include "core/profiles/paths.h"
#include "core/profiles/profile_dirs.h"

namespace vellicor::claude {

using profiles::claude_config_dirs;
using profiles::prepare_profile_dir;
using profiles::same_path;
using records::LoginProfile;
using records::ProfileStatus;

namespace {

std::optional<std::string> account_of(const Json& object) {
  if (const auto* plan = string_member(object, "subscriptionType")) return *plan;
  return std::nullopt;
}

}  // namespace

ProfileStatus parse_claude_auth_status(std::string_view text, const std::filesystem::path& config_dir,
                                       bool credentials_exist) {
  // Only blanks are trimmed: a line of text before the JSON makes the strict parse fail.
  auto parsed = parse_strict(trim(text));
  if (!parsed) return ProfileStatus::error("`claude auth status` did not return JSON");
  const Json& status = *parsed;
  // Also null when the JSON is not an object, for example `[1,2]`. Past this check the value is
  // known to be an object, which the `find` below relies on.
  const std::string* reported = string_member(status, "configDirectory");
  if (reported == nullptr) {
    return ProfileStatus::unsupported(
        "This Claude Code version does not report its config directory (needs v2.1.268+), so isolation can't be "
        "verified.");
  }
  if (!same_path(*reported, config_dir)) {
    return ProfileStatus::unsupported("Claude Code used another config directory (" + *reported + ").");
  }
  const std::string* method_value = string_member(status, "authMethod");
  const std::string method = method_value ? *method_value : "none";
  auto logged_in = status.find("loggedIn");
  // The type is tested before `get<bool>`, which would throw on another type; the string "true"
  // therefore counts as not signed in.
  const bool signed_in = logged_in != status.end() && logged_in->is_boolean() && logged_in->get<bool>();
  if (!signed_in || method == "none") return ProfileStatus::signed_out();
  if (method == "api_key") return ProfileStatus::signed_in("api_key", account_of(status));
  if (method == "claude.ai") {
    if (credentials_exist) return ProfileStatus::signed_in("claude.ai", account_of(status));
    return ProfileStatus::unsupported(
        "Signed in, but no credential file in the profile directory; the login may come from elsewhere.");
  }
  // An empty method also ends here, since only a missing or non-string one was turned into "none".
  return ProfileStatus::unsupported("Credential source '" + method +
                                    "' is outside this profile (environment, helper script or managed settings).");
}

asio::awaitable<ProfileStatus> check_claude_status(std::filesystem::path program, LoginProfile profile,
                                                   std::chrono::milliseconds limit) {
  if (auto prepared = prepare_profile_dir(profile); !prepared) {
    co_return ProfileStatus::error("profile directory: " + prepared.error().message());
  }
  // Program and profile are passed without being moved because both are needed after the run, for
  // the error text and the config folder.
  auto request = profile_run_request(program, {"auth", "status"}, profile);
  auto run = co_await os::run_captured_async(std::move(request), limit);
  if (!run) {
    if (run.error().kind == os::RunFailure::Kind::timed_out) {
      co_return ProfileStatus::error("`claude auth status` timed out");
    }
    co_return ProfileStatus::error("could not run " + lossy_utf8(program.native()) + ": " + run.error().message());
  }
  const auto config_dir = claude_config_dirs(profile)[0];
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link counts as a present file. With
  // `ec` given, a failed lookup does not throw.
  const bool credentials = std::filesystem::symlink_status(config_dir / ".credentials.json", ec).type() !=
                           std::filesystem::file_type::not_found;
  co_return parse_claude_auth_status(lossy_utf8(run->out), config_dir, credentials);
}

}  // namespace vellicor::claude
