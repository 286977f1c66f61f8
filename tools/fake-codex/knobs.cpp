/*
 * Turns environment variables into one Knobs value that the rest of the program reads. Optional
 * knobs keep "unset" apart from "set to empty", while the others get a default text here.
 * CODEX_HOME is read separately on request, because it names the profile folder and is not a knob.
 */
#include "tools/fake-codex/knobs.h"

#include <cstdlib>
#include <sstream>

namespace fake_codex {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string env_or(const char* name, std::string fallback) { return env(name).value_or(std::move(fallback)); }

std::map<std::string, std::string> method_list(const char* name) {
  std::map<std::string, std::string> out;
  std::stringstream in(env_or(name, ""));
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    // Splits at the first '=', so "a=b=c" gives a the value "b=c". A comma always ends an item, so
    // a value cannot hold one; a later duplicate of a method wins.
    const auto eq = item.find('=');
    if (eq == std::string::npos) {
      out[item] = "";
    } else {
      out[item.substr(0, eq)] = item.substr(eq + 1);
    }
  }
  return out;
}

}  // namespace

Knobs Knobs::from_environment() {
  Knobs k;
  k.fail = method_list("VELLICOR_FAKE_CODEX_FAIL");
  k.silent = method_list("VELLICOR_FAKE_CODEX_SILENT");
  k.exit_on = method_list("VELLICOR_FAKE_CODEX_EXIT");
  k.log_path = env_or("VELLICOR_FAKE_CODEX_LOG", "");
  k.pid_file = env("VELLICOR_FAKE_CODEX_PID_FILE");
  k.home = env("VELLICOR_FAKE_CODEX_HOME");
  k.account = env("VELLICOR_FAKE_CODEX_ACCOUNT");
  k.auth_url = env_or("VELLICOR_FAKE_CODEX_AUTH_URL", "http://127.0.0.1:1455/fake-codex/authorize?state=fake");
  k.login = env_or("VELLICOR_FAKE_CODEX_LOGIN", "complete");
  // atoi yields 0 for text that is not a number, which makes the sign-in due at once.
  k.login_delay = std::chrono::milliseconds(std::atoi(env_or("VELLICOR_FAKE_CODEX_LOGIN_MS", "200").c_str()));
  k.thread_id = env_or("VELLICOR_FAKE_CODEX_THREAD_ID", "thread-1");
  k.script = env("VELLICOR_FAKE_CODEX_SCRIPT");
  return k;
}

std::optional<std::string> codex_home() {
  auto home = env("CODEX_HOME");
  if (!home || home->empty()) return std::nullopt;
  return home;
}

}  // namespace fake_codex
