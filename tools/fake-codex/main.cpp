// fake-codex: a stand-in for the `codex` program, started with the same command lines. It serves
// tests and the simulated "Codex (FAKE)" provider; it never talks to a model.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/fake-codex/auth.h"
#include "tools/fake-codex/knobs.h"
#include "tools/fake-codex/simulator.h"
#include "tools/fake-codex/toml_value.h"

namespace {

// A raw string, printed as it stands: quotes and backslashes need no escaping, but a closing
// parenthesis directly followed by a double quote would end it early. The defaults it quotes, such
// as 200 ms and "thread-1", are set in Knobs::from_environment, so change both places together.
constexpr const char* kHelp = R"(fake-codex: a stand-in for the Codex command-line agent (no model involved).

Usage:
  fake-codex app-server
      Speaks the app-server protocol on standard input and output, one JSON object per line.
  fake-codex login [--with-api-key]
      Signs the profile in: writes $CODEX_HOME/auth.json (with --with-api-key the key is read
      from standard input and the sign-in method is "apiKey", else "chatgpt").
  app-server and login need CODEX_HOME (Brenmoor sets it for every profile); without it they
  refuse with exit code 2, so that the real Codex's ~/.codex is never read or changed.
  fake-codex [--tui] [-c key=value]... [prompt]
      A small interactive stand-in: prints each -c value as Codex reads it (a TOML value, else
      the raw text) as "key = <value as JSON>", then answers every input line until the input
      ends or a line reads /exit.
  fake-codex --help

app-server answers:
  initialize            {"codexHome": $CODEX_HOME, "userAgent": ...}
  account/read          {"account": null}, or the account that auth.json records
  account/login/start   {"authUrl": "http://127.0.0.1:1455/...", "loginId": ...}; 200 ms later it
                        writes auth.json and sends the notification "account/login/completed"
  account/logout        {} and removes auth.json
  thread/start          {"thread": {"id": "thread-1"}}
  turn/start            {"turn": {"id": "turn-<n>"}}, then plays the turn script (built in: a message
                        in pieces, a command, a file change and a question, each waiting for its
                        answer, then the end of the turn)
  turn/interrupt        {}; the turn being played ends with turn/completed, status "interrupted"
  anything else         the error -32601

Environment (METHODS is a comma-separated list):
  VELLICOR_FAKE_CODEX_LOG=file          append every line received, unchanged
  VELLICOR_FAKE_CODEX_PID_FILE=file     write the process id there at start
  VELLICOR_FAKE_CODEX_HOME=path         report this "codexHome" ("-" leaves the member out)
  VELLICOR_FAKE_CODEX_FAIL=METHODS      each "method" or "method=message": answer with an error
                                        object {"code":-32000[,"message":message]}
  VELLICOR_FAKE_CODEX_SILENT=METHODS    never answer these methods
  VELLICOR_FAKE_CODEX_EXIT=METHODS      each "method=code": exit with the code when it arrives
  VELLICOR_FAKE_CODEX_THREAD_ID=id      the thread id to give (may be empty)
  VELLICOR_FAKE_CODEX_ACCOUNT=json      the "account" value of account/read
  VELLICOR_FAKE_CODEX_AUTH_URL=url      the "authUrl" of account/login/start ("-" leaves it out)
  VELLICOR_FAKE_CODEX_LOGIN=complete|exit|never
                                        after account/login/start: complete the sign-in (default),
                                        exit at once, or do nothing
  VELLICOR_FAKE_CODEX_LOGIN_MS=ms       delay before the sign-in completes (default 200)
  VELLICOR_FAKE_CODEX_SCRIPT=file       the turn script to play instead of the built-in one

Turn script: one command per line; empty lines and lines beginning with # are skipped. $THREAD,
$TURN, $CWD (from thread/start) and $TEXT (the turn's text) are replaced, the last two escaped for
use inside a JSON string.
  send <json>     write the line to standard output as it stands
  stderr <text>   write the text to standard error
  await <id>      wait until our request with this id (as JSON: 7 or "abc") has been answered
  sleep <ms>      wait, still answering requests
  hang            keep answering requests until the turn is interrupted or the input ends
  exit <code>     exit at once with the code
  repeat          play the script again from its first line (unless the input has ended)
Requests that arrive while a turn plays are answered between its lines.
)";

// Starts at argv[2] because argv[1] is the word "login". main has already made sure that
// CODEX_HOME is set, which this function relies on and does not check again.
int run_login(int argc, char** argv) {
  bool api_key = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--with-api-key") == 0) api_key = true;
  }
  nlohmann::json auth = {{"type", "chatgpt"}, {"planType", "plus"}};
  if (api_key) {
    std::string key;
    std::getline(std::cin, key);
    // A failed read leaves the key empty too, so closed input and a blank first line both end
    // here, before write_auth is reached. An earlier sign-in record is therefore not replaced.
    if (key.empty()) {
      std::fprintf(stderr, "fake-codex: no API key on standard input\n");
      return 1;
    }
    // Replaces the whole object, so "planType" is gone for this method. The key only has to be
    // non-empty: it is not put into the record.
    auth = {{"type", "apiKey"}};
  }
  fake_codex::write_auth(auth);
  std::printf("Signed in to the simulated Codex (%s).\n", auth["type"].get<std::string>().c_str());
  return 0;
}

// Handles the options first, then the prompt, then the input lines. It starts at argv[1], since
// this mode has no subcommand word to skip. Every path ends with exit code 0.
int run_tui(int argc, char** argv) {
  std::printf("fake-codex: simulated Codex in %s\n", std::filesystem::current_path().c_str());
  std::string prompt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tui") continue;
    // The check on i + 1 keeps argv[++i] within the arguments. The increment also consumes the
    // value, so the loop does not take it for a prompt.
    if ((arg == "-c" || arg == "--config") && i + 1 < argc) {
      const std::string_view option = argv[++i];
      // Only the first '=' separates key and value: "a=b=c" has the key a and the value "b=c". The
      // key is printed as written, dots and quotes included.
      const auto eq = option.find('=');
      if (eq == std::string_view::npos) {
        std::printf("%s = (no value)\n", std::string(option).c_str());
        continue;
      }
      // This cannot fail, as text that is not TOML comes back as a JSON string: "n=42" prints n =
      // 42, while "p=on-request" prints p = "on-request".
      const auto value = fake_codex::override_value(option.substr(eq + 1));
      // With the default error handler, dump throws on bytes that are not valid UTF-8, which a
      // command line can hold. The replace handler prints U+FFFD in their place.
      std::printf("%s = %s\n", std::string(option.substr(0, eq)).c_str(),
                  value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      continue;
    }
    // Each further plain argument overwrites the one before, so the last one is the prompt.
    // Options not handled above end up here as well.
    prompt = arg;
  }
  std::fflush(stdout);
  if (!prompt.empty()) std::printf("> %s\nSimulated reply to: %s\n", prompt.c_str(), prompt.c_str());
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "/exit") break;
    std::printf("Simulated reply to: %s\n", line.c_str());
    // Output to a pipe is normally buffered in blocks, so a caller that waits for this reply
    // before it sends the next line would otherwise see nothing.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments argv[1] is a null pointer, from which a string_view must not be built. The
  // empty text matches none of the words below and leads to the interactive mode.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Checked before either command runs, so a refused start reads no input and writes no sign-in.
  // An empty CODEX_HOME counts as unset. Help and the interactive mode work without it.
  if ((first == "app-server" || first == "login") && !fake_codex::codex_home()) {
    std::fprintf(stderr,
                 "fake-codex: CODEX_HOME is not set; the simulated sign-in is kept only in the folder it names "
                 "(Brenmoor sets it for every profile), never in the real Codex's ~/.codex\n");
    return 2;
  }
  if (first == "app-server") return fake_codex::run_app_server();
  if (first == "login") return run_login(argc, argv);
  // Whatever is not a known first word lands here, so "fake-codex hello" is an interactive run
  // with the prompt "hello".
  return run_tui(argc, argv);
}
