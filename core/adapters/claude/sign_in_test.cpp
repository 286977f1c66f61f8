#include "core/adapters/claude/sign_in.h"

#include <gtest/gtest.h>

#include "core/adapters/claude/test_support.h"
#include "core/testing/block_on.h"

namespace vellicor::claude {

using records::event_channel;
using records::ProfileStatus;
using records::SupervisorEvent;

namespace {

using adapters::SignInStart;
using testing::block_on;
using testing::ScratchDir;

// A stand-in terminal emulator: waits until the test lets it go, then runs the command after -e.
void write_stand_in(const std::filesystem::path& folder, const std::filesystem::path& go) {
  testing::write_script(folder / "x-terminal-emulator", "[ \"$1\" = -e ] || exit 64\nshift\nwhile [ ! -e '" +
                                                            go.string() + "' ]; do sleep 0.02; done\nexec \"$@\"\n");
}

os::Environment with_path(const std::string& path) {
  auto env = os::Environment::current();
  env.set("PATH", path);
  return env;
}

TEST(ClaudeSignIn, OpensAWindowAndReportsTheStateOnceItCloses) {
  async::Runtime rt(2);
  ClaudeScratch s;
  const auto bin = s.dir / "bin";
  const auto go = s.dir / "go";
  std::filesystem::create_directories(bin);
  write_stand_in(bin, go);
  auto [events, received] = event_channel();

  auto started =
      block_on(rt, claude_sign_in(fake_claude_program(), s.profile, events, with_path(bin.string() + ":/usr/bin:/bin")))
          .value();
  ASSERT_TRUE(started.has_value()) << started.error().message;
  EXPECT_EQ(*started, (SignInStart{"Claude Code's sign-in opened in its own window. Finish it there.", std::nullopt}));
  EXPECT_TRUE(std::filesystem::is_directory(s.config_dir()));

  // Nothing is reported while the window is open.
  EXPECT_EQ(received.recv_for(std::chrono::milliseconds(300)).error(), async::WaitError::timed_out);
  testing::write_file(go, "");
  auto event = received.recv_for(std::chrono::seconds(20));
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event,
            SupervisorEvent(SupervisorEvent::Profile{s.profile.id, ProfileStatus::signed_in("claude.ai", "fake")}));
  events.reset();
  EXPECT_EQ(received.recv_for(std::chrono::seconds(5)).error(), async::WaitError::closed);  // exactly one
}

TEST(ClaudeSignIn, WithoutATerminalEmulator) {
  async::Runtime rt(2);
  ClaudeScratch s;
  auto [events, received] = event_channel();
  auto started =
      block_on(rt, claude_sign_in(fake_claude_program(), s.profile, events, with_path(s.dir.path().string()))).value();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message,
            "No terminal emulator was found to open Claude Code's sign-in in (looked for x-terminal-emulator, "
            "gnome-terminal, konsole, xfce4-terminal and xterm on PATH).");
}

TEST(FindTerminalEmulator, PrefersTheSystemChoiceThenKnownEmulators) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  testing::write_script(dir / "a" / "xterm", "exit 0\n");
  testing::write_script(dir / "b" / "gnome-terminal", "exit 0\n");
  const std::string both = (dir / "a").string() + ":" + (dir / "b").string();
  auto found = find_terminal_emulator(both);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->program, dir / "b" / "gnome-terminal");
  EXPECT_EQ(found->command_prefix, (std::vector<std::string>{"--wait", "--"}));
  testing::write_script(dir / "a" / "x-terminal-emulator", "exit 0\n");
  found = find_terminal_emulator(both);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->program, dir / "a" / "x-terminal-emulator");
  EXPECT_EQ(found->command_prefix, (std::vector<std::string>{"-e"}));
  EXPECT_FALSE(find_terminal_emulator((dir / "nothing").string()).has_value());
}

}  // namespace
}  // namespace vellicor::claude
