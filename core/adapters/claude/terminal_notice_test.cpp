// An interactive agent's notice hooks, end to end: the settings file of an agent terminal, the
// simulator's interactive mode and the real hook server.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/adapters/claude/command_line.h"
#include "core/adapters/claude/test_support.h"
#include "core/approvals/registry.h"
#include "core/base/ids.h"
#include "core/hooks/hook_server.h"
#include "core/os/fd.h"
#include "core/os/run.h"

namespace vellicor::claude {

using approvals::ApprovalRegistry;
using records::event_channel;
using records::SupervisorEvent;

namespace {

using adapters::TerminalLaunch;

// Builds the settings an agent terminal would get, runs the simulator with them on one typed line,
// and expects two notices to come back through the hook server as events. The session is
// registered first, because the names in those events come from that registration and not from the
// simulator.
TEST(ClaudeTerminalNotices, WaitingAndFinishedReachTheHookServer) {
  ClaudeScratch s;
  auto [events, received] = event_channel();
  auto server = hooks::HookServer::start(std::make_shared<ApprovalRegistry>(std::nullopt), events);
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string token = new_hook_token();
  (*server)->register_session("a1b2c3d4e5f6", {token, "Fix the parser", "claude", "proj-7", "Shop", "Work"});

  TerminalLaunch launch;
  launch.spec = sample_spec();
  launch.session_dir = s.dir / "sessions" / launch.spec.id;
  // Puts the running server's address for this session into the launch, from which the settings
  // are made.
  launch.notice_url = (*server)->notice_url(launch.spec.id);
  auto command = claude_terminal_command("claude", false, launch);
  ASSERT_TRUE(command.has_value());
  // Takes the argument that follows the flag, so the flag must be present with its value right
  // after it.
  const std::string settings =
      command->args[std::find(command->args.begin(), command->args.end(), "--settings") - command->args.begin() + 1];

  const auto typed = s.dir / "typed.txt";
  testing::write_file(typed, "hello\n");
  os::SpawnRequest request;
  request.program = fake_claude_program().native();
  request.args = {"--tui", "--settings", settings};
  // Must be the same token the session was registered with.
  request.env.set("VELLICOR_HOOK_TOKEN", token);
  // A file as standard input gives the simulator one line and then end of input. O_CLOEXEC keeps
  // this descriptor itself from passing through exec, and `input` has to stay open until the run
  // has started.
  os::UniqueFd input(::open(typed.c_str(), O_RDONLY | O_CLOEXEC));
  request.stdin_fd = input.get();
  auto run = os::run_captured(request, std::chrono::seconds(30));
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_NE(run->out.find("You said: hello"), std::string::npos) << run->out;

  // The channel keeps the order of sending, so the waiting notice is read first; each read gives
  // up after 10 seconds.
  auto waiting = received.recv_for(std::chrono::seconds(10));
  auto finished = received.recv_for(std::chrono::seconds(10));
  ASSERT_TRUE(waiting.has_value() && finished.has_value());
  EXPECT_EQ(*waiting, SupervisorEvent(SupervisorEvent::AgentNotice{"a1b2c3d4e5f6", "Fix the parser", "Shop", "waiting",
                                                                   "Claude is waiting for your input"}));
  EXPECT_EQ(*finished, SupervisorEvent(SupervisorEvent::AgentNotice{"a1b2c3d4e5f6", "Fix the parser", "Shop",
                                                                    "finished", std::nullopt}));
}

}  // namespace
}  // namespace vellicor::claude
