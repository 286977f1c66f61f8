#include "core/adapters/claude/sign_in.h"

#include <gtest/gtest.h>

#include "core/adapters/claude/test_support.h"
#include "core/base/files.h"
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
  ASSERT_TRUE(started.has_value()) << started.error().message();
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

// Xfce's terminal as the system's choice: x-terminal-emulator links to a stand-in xfce4-terminal
// that, unless told --disable-server, hands the window (which stays open until the test lets it
// go) to a running terminal server and returns at once. The profile is checked once the window
// has really closed, not when the first process ended.
TEST(ClaudeSignIn, AnXfceTerminalChosenBySystemIsWaitedFor) {
  async::Runtime rt(2);
  ClaudeScratch s;
  const auto bin = s.dir / "bin";
  const auto emulators = s.dir / "emulators";
  const auto go = s.dir / "go";
  const auto started_as = s.dir / "started-as";
  std::filesystem::create_directories(bin);
  testing::write_script(emulators / "xfce4-terminal",
                        "echo \"$*\" >'" + started_as.string() + "'\n" + "window() { while [ ! -e '" + go.string() +
                            "' ]; do sleep 0.02; done; exec \"$@\"; }\n"
                            "if [ \"$1\" = --disable-server ] && [ \"$2\" = -x ]; then shift 2; window \"$@\"; fi\n"
                            "[ \"$1\" = -e ] || [ \"$1\" = -x ] || exit 64\n"
                            "shift\n"
                            "(window \"$@\" &)\n"
                            "exit 0\n");
  std::filesystem::create_symlink(emulators / "xfce4-terminal", bin / "x-terminal-emulator");
  auto [events, received] = event_channel();

  auto started =
      block_on(rt, claude_sign_in(fake_claude_program(), s.profile, events, with_path(bin.string() + ":/usr/bin:/bin")))
          .value();
  ASSERT_TRUE(started.has_value()) << started.error().message();
  ASSERT_TRUE(testing::eventually([&] { return !read_file_or_empty(started_as).empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(read_file_or_empty(started_as), "--disable-server -x " + fake_claude_program().string() + " auth login\n");

  EXPECT_EQ(received.recv_for(std::chrono::milliseconds(500)).error(), async::WaitError::timed_out);
  testing::write_file(go, "");
  auto event = received.recv_for(std::chrono::seconds(20));
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event,
            SupervisorEvent(SupervisorEvent::Profile{s.profile.id, ProfileStatus::signed_in("claude.ai", "fake")}));
}

TEST(ClaudeSignIn, WithoutATerminalEmulator) {
  async::Runtime rt(2);
  ClaudeScratch s;
  auto [events, received] = event_channel();
  auto started =
      block_on(rt, claude_sign_in(fake_claude_program(), s.profile, events, with_path(s.dir.path().string()))).value();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message(),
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

TEST(FindTerminalEmulator, TheSystemChoiceIsFollowedToAnEmulatorWithAWaitingForm) {
  ScratchDir dir;
  const auto bin = dir / "bin";
  const auto usr = dir / "usr";
  std::filesystem::create_directories(bin);
  testing::write_script(usr / "xfce4-terminal", "exit 0\n");
  testing::write_script(usr / "xfce4-terminal.wrapper", "exit 0\n");
  testing::write_script(usr / "gnome-terminal", "exit 0\n");
  testing::write_script(usr / "gnome-terminal.wrapper", "exit 0\n");
  testing::write_script(usr / "lxterminal", "exit 0\n");
  testing::write_script(usr / "konsole.wrapper", "exit 0\n");
  const std::vector<std::string> xfce = {"--disable-server", "-x"}, gnome = {"--wait", "--"}, plain = {"-e"};
  const struct {
    const char* target;
    std::filesystem::path program;
    std::vector<std::string> prefix;
  } cases[] = {
      {"xfce4-terminal", usr / "xfce4-terminal", xfce},
      // Debian's wrappers: the emulator beside the wrapper, in its own waiting form.
      {"xfce4-terminal.wrapper", usr / "xfce4-terminal", xfce},
      {"gnome-terminal.wrapper", usr / "gnome-terminal", gnome},
      {"gnome-terminal", usr / "gnome-terminal", gnome},
      // An emulator we do not know stays the system's choice, as does a wrapper without its emulator.
      {"lxterminal", bin / "x-terminal-emulator", plain},
      {"konsole.wrapper", bin / "x-terminal-emulator", plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::filesystem::remove(bin / "x-terminal-emulator");
    // Through an alternatives link, as Debian installs it.
    std::filesystem::create_symlink(usr / c.target, dir / "alternative");
    std::filesystem::create_symlink(dir / "alternative", bin / "x-terminal-emulator");
    auto found = find_terminal_emulator(bin.string());
    std::filesystem::remove(dir / "alternative");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->program, c.program);
    EXPECT_EQ(found->command_prefix, c.prefix);
  }
}

}  // namespace
}  // namespace vellicor::claude
