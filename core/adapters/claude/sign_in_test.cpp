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

// Each emulator that hands its window to an instance already running, as the system's choice:
// x-terminal-emulator links (through an alternatives link) to a stand-in of the emulator, or of
// its Debian wrapper, that behaves as the Debian package does. Unless started in its waiting form,
// the stand-in gives the window (which stays open until the test lets it go) to a running instance
// and returns at once; the wrappers pass the command on without the waiting form. The profile is
// checked once the window has really closed, not when the first process ended.
TEST(ClaudeSignIn, AnEmulatorThatHandsItsWindowOnIsStartedInItsWaitingForm) {
  const struct {
    const char* emulator;
    const char* waiting_form;  // the two arguments before the command
    bool wrapper;              // the system's choice is the Debian wrapper
  } cases[] = {
      {"xfce4-terminal", "--disable-server -x", true},
      {"mate-terminal", "--disable-factory -x", true},
      {"tilix", "--new-process -e", true},
      {"lxterminal", "--no-remote -e", false},
      {"terminator", "-u -x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emulator);
    async::Runtime rt(2);
    ClaudeScratch s;
    const auto bin = s.dir / "bin";
    const auto emulators = s.dir / "emulators";
    const auto go = s.dir / "go";
    const auto started_as = s.dir / "started-as";
    std::filesystem::create_directories(bin);
    const std::string waiting_form = c.waiting_form;
    const std::string first = waiting_form.substr(0, waiting_form.find(' '));
    const std::string second = waiting_form.substr(waiting_form.find(' ') + 1);
    testing::write_script(emulators / c.emulator, "echo \"$*\" >'" + started_as.string() + "'\n" +
                                                      "window() { while [ ! -e '" + go.string() + "' ] && [ -d '" +
                                                      emulators.string() +
                                                      "' ]; do sleep 0.02; done; exec \"$@\"; }\n"
                                                      "if [ \"$1\" = '" +
                                                      first + "' ] && [ \"$2\" = '" + second +
                                                      "' ]; then shift 2; window \"$@\"; fi\n"
                                                      "[ \"$1\" = -e ] || [ \"$1\" = -x ] || exit 64\n"
                                                      "shift\n"
                                                      "(window \"$@\" &)\n"
                                                      "exit 0\n");
    std::filesystem::path choice = emulators / c.emulator;
    if (c.wrapper) {
      // As Debian's wrappers do: -e with a command and its arguments becomes -x, nothing else is added.
      choice = emulators / (std::string(c.emulator) + ".wrapper");
      testing::write_script(
          choice, "[ \"$1\" = -e ] || exit 64\nshift\nexec '" + (emulators / c.emulator).string() + "' -x \"$@\"\n");
    }
    std::filesystem::create_symlink(choice, s.dir / "alternative");
    std::filesystem::create_symlink(s.dir / "alternative", bin / "x-terminal-emulator");
    auto [events, received] = event_channel();

    auto started = block_on(rt, claude_sign_in(fake_claude_program(), s.profile, events,
                                               with_path(bin.string() + ":/usr/bin:/bin")))
                       .value();
    ASSERT_TRUE(started.has_value()) << started.error().message();
    ASSERT_TRUE(testing::eventually([&] { return !read_file_or_empty(started_as).empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_file_or_empty(started_as), waiting_form + " " + fake_claude_program().string() + " auth login\n");

    EXPECT_EQ(received.recv_for(std::chrono::milliseconds(500)).error(), async::WaitError::timed_out);
    testing::write_file(go, "");
    auto event = received.recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event,
              SupervisorEvent(SupervisorEvent::Profile{s.profile.id, ProfileStatus::signed_in("claude.ai", "fake")}));
  }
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
  testing::write_script(usr / "mate-terminal", "exit 0\n");
  testing::write_script(usr / "mate-terminal.wrapper", "exit 0\n");
  testing::write_script(usr / "tilix", "exit 0\n");
  testing::write_script(usr / "tilix.wrapper", "exit 0\n");
  testing::write_script(usr / "lxterminal", "exit 0\n");
  testing::write_script(usr / "terminator", "exit 0\n");
  testing::write_script(usr / "kitty", "exit 0\n");
  testing::write_script(usr / "konsole.wrapper", "exit 0\n");
  const auto other = dir / "other";
  testing::write_script(other / "konsole", "exit 0\n");
  const std::vector<std::string> xfce = {"--disable-server", "-x"}, gnome = {"--wait", "--"}, plain = {"-e"};
  const std::vector<std::string> mate = {"--disable-factory", "-x"}, tilix = {"--new-process", "-e"},
                                 lxterminal = {"--no-remote", "-e"}, terminator = {"-u", "-x"};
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
      {"mate-terminal.wrapper", usr / "mate-terminal", mate},
      {"mate-terminal", usr / "mate-terminal", mate},
      {"tilix.wrapper", usr / "tilix", tilix},
      {"tilix", usr / "tilix", tilix},
      {"lxterminal", usr / "lxterminal", lxterminal},
      {"terminator", usr / "terminator", terminator},
      // An emulator we do not know stays the system's choice, as does a wrapper without its emulator.
      {"kitty", bin / "x-terminal-emulator", plain},
      {"konsole.wrapper", bin / "x-terminal-emulator", plain},
      // Konsole in a process of its own, whatever its single-process setting says.
      {"../other/konsole", other / "konsole", {"--separate", "-e"}},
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
