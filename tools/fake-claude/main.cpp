// fake-claude: a simulator of the parts of Claude Code that Brenmoor drives, so sessions can run
// end to end without the real program or a network. See --help.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fake-claude/auth.h"
#include "tools/fake-claude/print_mode.h"
#include "tools/fake-claude/tui.h"

namespace {

// Printed as it stands by --help. The knobs it lists are read by name in other files, so a changed
// knob needs a matching change here.
constexpr std::string_view kHelp = R"(fake-claude: a simulated Claude Code for tests and demos.

Usage:
  fake-claude auth status|login|logout
      The sign-in of the folder CLAUDE_CONFIG_DIR. "status" prints a JSON object with "loggedIn",
      "authMethod" and "configDirectory" (exit code 1 when signed out); "login" writes
      .credentials.json there; "logout" removes it. Without CLAUDE_CONFIG_DIR (Brenmoor sets it
      for every profile) they refuse with exit code 2: the real ~/.claude is never touched.
  fake-claude -p --input-format stream-json --output-format stream-json --verbose
              [--settings FILE] [--mcp-config FILE] [--allowedTools PATTERN] [other options]
      Headless mode. Prints the system init line (listing the MCP servers of --mcp-config), then
      answers each user message read from standard input with a turn: assistant text, a call of
      mcp__vellicor__brain_context and its result, optionally a Bash call (see VELLICOR_FAKE_TOOL),
      closing text and a result line. A tool not matched by --allowedTools is first offered to the
      PermissionRequest hook of --settings: a POST to its "url" with its "headers", where $NAME and
      ${NAME} are replaced only for names listed in "allowedEnvVars"; "allow" runs the tool (in
      pretence), anything else reports the deny message (or the HTTP failure) as an error result.
  fake-claude --tui [--settings FILE]
      A tiny interactive mode: echoes each typed line; with --settings posts Notification when it
      starts waiting and Stop after each reply to the hooks named there.

Test knobs (environment variables, or the same names as string members of the JSON object in
$CLAUDE_CONFIG_DIR/fake-claude-script.json; the environment wins):
  VELLICOR_FAKE_TURN=ok|fail|hang|stream|exit:N|invalid-utf8
      ok: a normal turn. fail: the result line has "is_error" true. hang: after the first text the
      turn never ends. stream: after the first text, assistant lines ("Line 1", "Line 2", ...)
      without end. exit:N: exit with code N when a message arrives. invalid-utf8: also print a
      line with invalid UTF-8 on standard output and on standard error.
  VELLICOR_FAKE_TOOL=COMMAND      every turn also wants to run COMMAND with Bash (needs permission)
  VELLICOR_FAKE_EXIT_CODE=N       exit code when standard input ends (default 0)
  VELLICOR_FAKE_IGNORE_SIGTERM=1  ignore SIGTERM
  VELLICOR_FAKE_SPAWN_CHILD=FILE  start a child process (sleep 600) in the headless mode's process
                                  group and write its pid to FILE
  VELLICOR_FAKE_STDERR=TEXT       print TEXT as one standard-error line when the headless mode starts
  VELLICOR_FAKE_LOGOUT_FAIL=TEXT  "auth logout" prints TEXT on standard error and exits with 1
  VELLICOR_FAKE_SIZE_FILE=FILE    --tui first appends the size of its terminal to FILE, as
                                  `stty size` prints it ("rows columns")
)";

}  // namespace

// Sends the command line to one of three modes: auth, the terminal mode or print mode. Exit code 2
// marks a call that is not simulated; otherwise the chosen mode's return value becomes the exit
// code.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Both cases print the help, but a call without arguments counts as a usage error and returns 2,
  // while an explicit request for help returns 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kHelp;
    return args.empty() ? 2 : 0;
  }
  // Recognised only as the first argument, before options are parsed. A missing subcommand is
  // passed as an empty string. The conditional builds a temporary std::string that lives until
  // run_auth returns, so its view must not be kept in a variable here.
  if (args[0] == "auth") return fake_claude::run_auth(args.size() > 1 ? args[1] : "");

  bool print = false;
  bool tui = false;
  std::string input_format;
  std::string output_format;
  bool verbose = false;
  fake_claude::PrintOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last matches no branch and is ignored, as are unknown
    // options. The value of an unknown option is then examined as an argument of its own, so
    // "--other -p" still turns print mode on. An option taking a value must therefore have its own
    // branch, even when the value is unused.
    const bool has_value = i + 1 < args.size();
    if (a == "-p" || a == "--print") {
      print = true;
    } else if (a == "--tui") {
      tui = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--input-format" && has_value) {
      input_format = args[++i];
    } else if (a == "--output-format" && has_value) {
      output_format = args[++i];
    } else if (a == "--settings" && has_value) {
      options.settings = args[++i];
    } else if (a == "--mcp-config" && has_value) {
      options.mcp_config = args[++i];
    } else if (a == "--allowedTools" && has_value) {
      // Each occurrence adds one whole pattern; the value is not split at commas or spaces. The
      // other stored values are overwritten, so for them the last occurrence wins.
      options.allowed_tools.push_back(args[++i]);
    } else if (a == "--append-system-prompt" && has_value) {
      // Skips the prompt text, so that a prompt reading "--tui" is not taken for the option.
      ++i;
    }
  }
  // Checked before print mode, so --tui wins when both are given, and only the settings path is
  // passed on.
  if (tui) return fake_claude::run_tui(options.settings);
  if (!print) {
    std::cerr << "fake-claude: only --tui, -p and auth are simulated (see --help)\n";
    return 2;
  }
  // The formats start out empty, so leaving one out is refused just like naming another format.
  if (input_format != "stream-json" || output_format != "stream-json" || !verbose) {
    std::cerr << "fake-claude: -p is simulated only with stream-json input and output and --verbose\n";
    return 2;
  }
  return fake_claude::run_print_mode(options);
}
