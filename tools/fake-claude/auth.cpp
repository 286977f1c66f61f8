#include "tools/fake-claude/auth.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "core/base/files.h"
#include "core/base/json.h"
#include "tools/fake-claude/knobs.h"

namespace fake_claude {

namespace {

std::filesystem::path config_dir() {
  if (auto dir = config_dir_setting()) return *dir;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".claude";
}

std::filesystem::path credentials_file() { return config_dir() / ".credentials.json"; }

bool signed_in() {
  std::error_code ec;
  return std::filesystem::exists(credentials_file(), ec);
}

int status() {
  const bool in = signed_in();
  vellicor::Json out = vellicor::Json::object();
  out["loggedIn"] = in;
  out["authMethod"] = in ? "claude.ai" : "none";
  out["apiProvider"] = "firstParty";
  out["configDirectory"] = config_dir().native();
  if (in) out["subscriptionType"] = "fake";
  std::cout << vellicor::dump_pretty(out) << "\n";
  return in ? 0 : 1;
}

int login() {
  std::error_code ec;
  std::filesystem::create_directories(config_dir(), ec);
  if (!vellicor::write_file_atomic(credentials_file(), "{\"simulated\":true}")) {
    std::cerr << "fake-claude: could not write " << credentials_file() << "\n";
    return 1;
  }
  std::filesystem::permissions(credentials_file(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::cout << "Signed in (simulated).\n";
  return 0;
}

int logout() {
  if (auto failure = knob("VELLICOR_FAKE_LOGOUT_FAIL")) {
    std::cerr << *failure;
    return 1;
  }
  std::error_code ec;
  std::filesystem::remove(credentials_file(), ec);
  std::cout << "Signed out (simulated).\n";
  return 0;
}

}  // namespace

int run_auth(std::string_view command) {
  if (command == "status") return status();
  if (command == "login") return login();
  if (command == "logout") return logout();
  std::cerr << "fake-claude: unknown auth command\n";
  return 2;
}

}  // namespace fake_claude
