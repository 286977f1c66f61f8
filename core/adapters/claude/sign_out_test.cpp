/*
 * Runs claude_sign_out to its end on a small runtime, first against the simulator and then against
 * short shell scripts that each force one failure. The fixture's scratch area supplies the profile
 * and the folder the scripts go in. Its helper strips the blocking wrapper, so the tests look only
 * at the sign-out's own result.
 */
#include "core/adapters/claude/sign_out.h"

#include <gtest/gtest.h>

#include "core/adapters/claude/test_support.h"
#include "core/testing/block_on.h"

namespace vellicor::claude {
namespace {

using adapters::AdapterError;
using testing::block_on;

class ClaudeSignOut : public ::testing::Test {
 protected:
  async::Runtime rt_{2};
  ClaudeScratch s_;

  std::expected<void, AdapterError> sign_out(const std::filesystem::path& program,
                                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // value() throws if block_on itself produced nothing; what is left is the expected that
    // claude_sign_out returned.
    return block_on(rt_, claude_sign_out(program, s_.profile, limit)).value();
  }
};

TEST_F(ClaudeSignOut, SimulatorRemovesItsCredentials) {
  // The file has to exist beforehand, or its absence at the end would prove nothing.
  testing::write_file(s_.config_dir() / ".credentials.json", "{}", 0600);
  EXPECT_TRUE(sign_out(fake_claude_program()).has_value());
  EXPECT_FALSE(std::filesystem::exists(s_.config_dir() / ".credentials.json"));
}

TEST_F(ClaudeSignOut, FailureTexts) {
  struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds limit;
    std::string expected;
  };
  // The first script pads its error text and also prints to standard output, so the expected text
  // shows both the trimming and that only standard error is quoted. In the last, `exec` turns the
  // shell itself into the 30 second sleep, far beyond the 200 ms limit.
  const Case cases[] = {
      {"exit 1 with standard error", "echo '  token revoked elsewhere ' >&2\necho ignored\nexit 1\n",
       std::chrono::seconds(60), "claude auth logout failed: token revoked elsewhere"},
      {"exit 1, nothing on standard error", "exit 1\n", std::chrono::seconds(60), "claude auth logout failed: "},
      {"no end in time", "exec sleep 30\n", std::chrono::milliseconds(200), "deadline has elapsed"},
  };
  for (const auto& c : cases) {
    const auto program = s_.dir / "logout";
    // All cases share one path, so the previous script is removed first; on the first round there
    // is none, and remove() just returns false.
    std::filesystem::remove(program);
    testing::write_script(program, c.script);
    auto result = sign_out(program, c.limit);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.expected) << c.name;
  }
}

TEST_F(ClaudeSignOut, SimulatorFailureAndAMissingProgram) {
  // The trailing newline given here is trimmed away in the message expected below.
  s_.script({{"VELLICOR_FAKE_LOGOUT_FAIL", "could not reach the server\n"}});
  auto failed = sign_out(fake_claude_program());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "claude auth logout failed: could not reach the server");

  auto missing = sign_out(s_.dir / "no-such-program");
  ASSERT_FALSE(missing.has_value());
  // Only the presence of a text is checked, since the wording comes from the failed start.
  EXPECT_FALSE(missing.error().message().empty());
}

}  // namespace
}  // namespace vellicor::claude
