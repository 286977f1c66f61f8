/*
 * Simulates the sign-in commands `status`, `login` and `logout`. The whole state is one
 * credentials file in the configured folder: signed in means that it exists, so the commands agree
 * across separate runs. The exit status is 0 for success, 1 for a failure or a signed-out status,
 * and 2 when the command or the folder setting is missing or unknown.
 */
#include "tools/fake-claude/auth.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "core/base/files.h"
#include "core/base/json.h"
#include "tools/fake-claude/knobs.h"

namespace fake_claude {

namespace {

std::filesystem::path credentials_file(const std::filesystem::path& config_dir) {
  return config_dir / ".credentials.json";
}

int print_status(const std::filesystem::path& config_dir) {
  std::error_code ec;
  // The file's content is not looked at, and an error while looking counts as signed out.
  const bool in = std::filesystem::exists(credentials_file(config_dir), ec);
  vellicor::Json out = vellicor::Json::object();
  out["loggedIn"] = in;
  out["authMethod"] = in ? "claude.ai" : "none";
  out["apiProvider"] = "firstParty";
  out["configDirectory"] = config_dir.native();
  if (in) out["subscriptionType"] = "fake";
  std::cout << vellicor::dump_pretty(out) << "\n";
  return in ? 0 : 1;
}

int sign_in(const std::filesystem::path& config_dir) {
  std::error_code ec;
  // An error here is passed over because the write below then fails and reports it.
  std::filesystem::create_directories(config_dir, ec);
  const auto file = credentials_file(config_dir);
  if (!vellicor::write_file_atomic(file, "{\"simulated\":true}")) {
    std::cerr << "fake-claude: could not write " << file << "\n";
    return 1;
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::cout << "Signed in (simulated).\n";
  return 0;
}

int sign_out(const std::filesystem::path& config_dir) {
  // With this knob set, its text goes to standard error and the credentials file stays, so a later
  // status still says signed in.
  if (auto failure = knob("VELLICOR_FAKE_LOGOUT_FAIL")) {
    std::cerr << *failure;
    return 1;
  }
  std::error_code ec;
  // Removing a missing file is no error, so signing out twice succeeds.
  std::filesystem::remove(credentials_file(config_dir), ec);
  std::cout << "Signed out (simulated).\n";
  return 0;
}

}  // namespace

int run_auth(std::string_view command) {
  if (command != "status" && command != "login" && command != "logout") {
    std::cerr << "fake-claude: unknown auth command\n";
    return 2;
  }
  // The simulator's sign-in lives only in the folder it is given, never in the real program's.
  const auto config_dir = config_dir_setting();
  if (!config_dir) {
    std::cerr << "fake-claude: CLAUDE_CONFIG_DIR is not set; the simulated sign-in is kept only in the folder it "
                 "names (Brenmoor sets it for every profile), never in the real Claude Code's ~/.claude\n";
    return 2;
  }
  if (command == "status") return print_status(*config_dir);
  if (command == "login") return sign_in(*config_dir);
  return sign_out(*config_dir);
}

}  // namespace fake_claude
