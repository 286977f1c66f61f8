/*
 * Checks the quoting of values by itself, then the whole argument list built from it, then what a
 * program that parses the list gets back. launch_with supplies the same session to the adapter
 * tests, so only the database path and the notice address differ between cases. The last test runs
 * a child process, while the others compare strings.
 */
#include "core/adapters/codex/command_line.h"

#include <gtest/gtest.h>

#include "core/adapters/codex/test_support.h"
#include "core/adapters/providers.h"
#include "core/os/run.h"

namespace vellicor::codex {
namespace {

using adapters::CodexAdapter;
using adapters::CommandLine;
using adapters::TerminalLaunch;

// Fixes the values that the expected argument lists below spell out, such as s1, Ada and p1.
// Changing one here means changing those lists too.
TerminalLaunch launch_with(std::filesystem::path brain_db, std::optional<std::string> notice_url) {
  TerminalLaunch launch;
  launch.notice_url = std::move(notice_url);
  launch.spec.id = "s1";
  launch.spec.name = "Ada";
  launch.spec.project_id = "p1";
  launch.spec.provider = "codex";
  launch.brain_mcp = "/opt/brenmoor/vellicor-brain-mcp";
  launch.brain_db = std::move(brain_db);
  return launch;
}

TEST(CodexCommandLine, QuotesValuesSoTheyReadBackUnchanged) {
  const struct {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"/data/brain.sqlite", "'/data/brain.sqlite'"},
      {"/my data/brain.sqlite", "'/my data/brain.sqlite'"},
      {"", "''"},
      {"say \"hi\"\\", "'say \"hi\"\\'"},  // literal strings keep quotes and backslashes as they are
      {"/o'brien/brain.sqlite", "\"/o'brien/brain.sqlite\""},
      {"it's \"x\" \\ y", "\"it's \\\"x\\\" \\\\ y\""},
      {"tab\there", "\"tab\\there\""},
      {"bell\x07", "\"bell\\u0007\""},
  };
  // The input is printed on a mismatch, since the cases share one line and could not be told apart
  // otherwise.
  for (const auto& c : cases) EXPECT_EQ(toml_quote(c.value), c.quoted) << c.value;
}

TEST(CodexCommandLine, ArgumentsWithAndWithoutNoticeAddress) {
  const auto adapter = CodexAdapter::create("/usr/bin/codex");
  const auto with =
      adapter->terminal_command(launch_with("/data/brain.sqlite", "http://127.0.0.1:4100/agent/notice/s1"));
  ASSERT_TRUE(with);
  EXPECT_EQ(with->program, "/usr/bin/codex");
  EXPECT_EQ(with->args,
            (std::vector<std::string>{
                "-c",
                "mcp_servers.vellicor.command='/opt/brenmoor/vellicor-brain-mcp'",
                "-c",
                "mcp_servers.vellicor.args=['--db','/data/brain.sqlite','--project','p1','--session','s1','--agent',"
                "'Ada','--provider','codex']",
                "-c",
                "notify=['/opt/brenmoor/vellicor-brain-mcp','--notify','http://127.0.0.1:4100/agent/notice/s1']",
            }));
  const auto without = adapter->terminal_command(launch_with("/data/brain.sqlite", std::nullopt));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->args.size(), 4u);
  // The notice address may only add arguments at the end: the first four must be the same with and
  // without it.
  EXPECT_EQ(std::vector<std::string>(with->args.begin(), with->args.begin() + 4), without->args);

  // The simulated adapter gets a notice address as well, yet its command line must hold nothing
  // but "--tui".
  const auto fake = CodexAdapter::create_fake("/opt/brenmoor/fake-codex");
  const auto simulated = fake->terminal_command(launch_with("/data/brain.sqlite", "http://127.0.0.1:1/x"));
  ASSERT_TRUE(simulated);
  EXPECT_EQ(*simulated, (CommandLine{"/opt/brenmoor/fake-codex", {"--tui"}}));
}

// fake-codex reads every "-c" value as TOML, as Codex does, and prints what it got.
TEST(CodexCommandLine, BrainPathsReachTheAgentUnchanged) {
  const auto adapter = CodexAdapter::create(fake_codex_program());
  // The two paths take the two routes through toml_quote: the apostrophe forces a double-quoted
  // string with escapes, and the space alone stays between single quotes.
  for (const std::string db : {"/home/o'brien/brain.sqlite", "/home/my data/brain.sqlite"}) {
    const auto command = adapter->terminal_command(launch_with(db, "http://127.0.0.1:4100/agent/notice/s1"));
    ASSERT_TRUE(command);
    os::SpawnRequest request;
    request.program = command->program.string();
    request.args = command->args;
    auto ran = os::run_captured(request, std::chrono::seconds(10));
    ASSERT_TRUE(ran) << ran.error().message();
    // The expected value is built as JSON from the raw path, not with toml_quote, so a quoting
    // mistake cannot appear on both sides and cancel out.
    const Json args =
        Json::array({"--db", db, "--project", "p1", "--session", "s1", "--agent", "Ada", "--provider", "codex"});
    // The line break is part of the searched text, so extra characters after the closing bracket
    // would fail the test.
    EXPECT_NE(ran->out.find("mcp_servers.vellicor.args = " + dump_compact(args) + "\n"), std::string::npos) << ran->out;
    EXPECT_NE(ran->out.find("mcp_servers.vellicor.command = \"/opt/brenmoor/vellicor-brain-mcp\"\n"), std::string::npos)
        << ran->out;
  }
}

}  // namespace
}  // namespace vellicor::codex
