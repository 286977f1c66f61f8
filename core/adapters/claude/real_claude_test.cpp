// What we rely on of the real `claude` program from npm, offline: its sign-in report for a fresh
// profile, and that its print mode accepts our settings and MCP files. Needs the program installed
// by scripts/agent-peers (./test names its folder in VELLICOR_AGENT_PEERS_BIN); skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/adapters/claude/auth_status.h"
#include "core/adapters/claude/command_line.h"
#include "core/adapters/claude/config_files.h"
#include "core/adapters/claude/profile_run.h"
#include "core/adapters/claude/stream_events.h"
#include "core/adapters/claude/test_support.h"
#include "core/os/fd.h"
#include "core/os/run.h"
#include "core/testing/block_on.h"

namespace vellicor::claude {

using output::OutputLog;
using records::ProfileStatus;
using records::SessionStatus;

namespace {

// An unset or empty variable, or a file that may not be executed, gives no program. The tests then
// skip themselves instead of failing on a machine without it.
std::optional<std::filesystem::path> real_claude() {
  const char* bin = std::getenv("VELLICOR_AGENT_PEERS_BIN");
  if (bin == nullptr || *bin == '\0') return std::nullopt;
  auto program = std::filesystem::path(bin) / "claude";
  if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
  return program;
}

// A macro and not a function, because the skip has to return from the test body itself and
// `program` has to be declared in the test's scope.
#define REQUIRE_REAL_CLAUDE(program)                                                             \
  const auto program = real_claude();                                                            \
  if (!program) {                                                                                \
    GTEST_SKIP() << "the real claude program is not installed: run scripts/agent-peers and set " \
                    "VELLICOR_AGENT_PEERS_BIN to the folder it prints (./test does both)";       \
  }

class RealClaude : public ::testing::Test {
 protected:
  // Must stay declared before the member below, whose initializer already reads the scratch
  // folder's path.
  ClaudeScratch s_;
  // Keeps the program away from the user's own configuration.
  testing::ScopedEnv home_{"HOME", (s_.dir / "home").string()};
};

TEST_F(RealClaude, FreshProfileIsSignedOut) {
  REQUIRE_REAL_CLAUDE(program);
  async::Runtime rt(2);
  // Home folder and profile are new for this test, so there is no earlier sign-in for the program
  // to find.
  EXPECT_EQ(testing::block_on(rt, check_claude_status(*program, s_.profile)).value(), ProfileStatus::signed_out());
}

TEST_F(RealClaude, PrintModeAcceptsOurSettingsAndMcpFiles) {
  REQUIRE_REAL_CLAUDE(program);
  auto spec = sample_spec();
  const auto session_dir = s_.dir / "sessions" / spec.id;
  ASSERT_TRUE(create_session_dir(session_dir).has_value());
  auto settings = write_config_file(session_dir, kPermissionSettingsFile,
                                    permission_settings_json("http://127.0.0.1:9/claude/permission/" + spec.id));
  // `/bin/true` exits at once without speaking the protocol. That is enough here, since the test
  // asks only that the server is listed by name and not that it is connected.
  auto mcp =
      write_config_file(session_dir, kMcpConfigFile, mcp_config_json("/bin/true", s_.dir / "brain.sqlite", spec));
  ASSERT_TRUE(settings && mcp);
  const auto input_file = s_.dir / "input.jsonl";
  testing::write_file(input_file, claude_input_line("hello") + "\n");

  auto request = profile_run_request(*program, claude_headless_args(*settings, *mcp), s_.profile);
  // The profile's environment does not bring the hook token, so it is added here under the name
  // that the settings file refers to.
  request.env.set(kHookTokenVariable, std::string(64, 'a'));
  request.cwd = s_.dir.path();
  // A file as standard input gives the program one message and then the end of input. The request
  // holds only the raw descriptor, so `input` has to stay alive until the run is over.
  os::UniqueFd input(::open(input_file.c_str(), O_RDONLY | O_CLOEXEC));
  request.stdin_fd = input.get();
  auto run = os::run_captured(request, std::chrono::seconds(90));
  ASSERT_TRUE(run.has_value()) << run.error().message();

  // Without any line break `find` gives `npos` and the whole output counts as the first line, so
  // the parse failure below still shows it.
  const std::string first_line = run->out.substr(0, run->out.find('\n'));
  auto init = parse_strict(first_line);
  ASSERT_TRUE(init.has_value()) << run->out << "\n--- standard error:\n" << run->err;
  EXPECT_EQ(init->value("type", ""), "system");
  EXPECT_EQ(init->value("subtype", ""), "init");
  bool listed = false;
  // The results are gathered over all servers, and a missing list counts as empty, so it fails the
  // expectation below instead of throwing.
  for (const auto& server : init->value("mcp_servers", Json::array())) listed |= server.value("name", "") == "vellicor";
  EXPECT_TRUE(listed) << first_line;
  // Even a mere warning about our settings or MCP file on standard error fails the test.
  EXPECT_EQ(run->err, "");

  // The same lines as a session shows them: ready, then the turn that could not reach a model.
  OutputLog log(std::nullopt, 100);
  // Lines that give no status leave this alone, so after the loop it holds the last status given.
  std::optional<SessionStatus> last;
  // Splits the output at line breaks. For "a\nb" the first round takes "a" and moves to 2; the
  // second finds no break, takes "b" and moves to the size, 3, which ends the loop. A final line
  // break therefore adds no empty line.
  for (std::size_t at = 0; at < run->out.size();) {
    const auto end = run->out.find('\n', at);
    const auto line = run->out.substr(at, end - at);
    if (auto status = handle_claude_event(line, spec.id, log)) last = status;
    at = end == std::string::npos ? run->out.size() : end + 1;
  }
  const auto rows = log.read(spec.id, 0, 100).rows;
  // Has to be a fatal check, because `front` and `back` below are undefined on an empty list.
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.front().text.starts_with("Session ready ")) << rows.front().text;
  EXPECT_EQ(rows.back().text, "Turn finished. Waiting for you.");
  EXPECT_EQ(last, SessionStatus::idle);
}

}  // namespace
}  // namespace vellicor::claude
