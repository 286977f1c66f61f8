/*
 * Keeps the simulated sign-in as one JSON file, whose presence alone means signed in. The path is
 * worked out again on each call, and value() throws without a Codex home.
 */
#include "tools/fake-codex/auth.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/fake-codex/knobs.h"

namespace fake_codex {

using nlohmann::json;

namespace {

// Only reached with a Codex home (main.cpp refuses to serve without one).
std::filesystem::path auth_file() { return std::filesystem::path(codex_home().value()) / "auth.json"; }

}  // namespace

std::optional<json> read_account() {
  std::ifstream in(auth_file());
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  // The false argument makes a parse error return a discarded value instead of throwing.
  json auth = json::parse(all.str(), nullptr, false);
  if (auth.is_discarded() || !auth.is_object()) return json{{"type", "chatgpt"}};
  json account = {{"type", auth.value("type", "chatgpt")}};
  if (auth.contains("planType")) account["planType"] = auth["planType"];
  return account;
}

void write_auth(const json& auth) {
  // An output stream does not create folders, so the home must exist first.
  std::filesystem::create_directories(auth_file().parent_path());
  std::ofstream(auth_file()) << auth.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

void remove_auth() {
  // With an error code, a failed removal does not throw.
  std::error_code ec;
  std::filesystem::remove(auth_file(), ec);
}

}  // namespace fake_codex
