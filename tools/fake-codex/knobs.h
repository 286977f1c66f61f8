#pragma once
// The app-server's test knobs, VELLICOR_FAKE_CODEX_* (see `fake-codex --help`), read from the
// environment once when the app-server starts.

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace fake_codex {

struct Knobs {
  // Method lists ("a=x,b,c=y" -> {a: x, b: "", c: y}).
  std::map<std::string, std::string> fail;
  std::map<std::string, std::string> silent;
  std::map<std::string, std::string> exit_on;
  std::string log_path;  // empty: no log
  std::optional<std::string> pid_file;
  std::optional<std::string> home;     // the "codexHome" to report ("-" leaves it out)
  std::optional<std::string> account;  // the "account" of account/read, as JSON
  std::string auth_url;                // "-" leaves it out
  std::string login;                   // complete | exit | never
  std::chrono::milliseconds login_delay;
  std::string thread_id;
  std::optional<std::string> script;  // a turn script file instead of the built-in one

  static Knobs from_environment();
};

// $CODEX_HOME; nullopt when it is unset or empty. The simulator never falls back to the real Codex's
// ~/.codex: what needs a home refuses without one (main.cpp).
std::optional<std::string> codex_home();

}  // namespace fake_codex
