/*
 * Checks the command-line parser by comparing whole option sets and exact error sentences. The
 * server form is tried in shuffled order and then with one fault at a time; the notify form with a
 * payload, without one and without an address.
 */
#include "tools/vellicor-brain-mcp/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellicor::brain_mcp {
namespace {

// Gives the braced lists of the tests a vector to live in during the call. The result holds its
// own strings, so it may outlive that vector.
std::expected<Options, std::string> parse(std::vector<std::string_view> args) { return parse_options(args); }

TEST(OptionsTest, ServerOptionsInAnyOrder) {
  const auto parsed = parse({"--agent", "Fix login", "--db", "/d/brain.sqlite", "--provider", "claude", "--session",
                             "abc123", "--project", "shop"});
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(std::get<ServeOptions>(*parsed),
            (ServeOptions{"/d/brain.sqlite", "shop", "abc123", "Fix login", "claude"}));
}

TEST(OptionsTest, ServerRefusals) {
  const std::vector<std::string_view> full = {"--db", "b",       "--project", "p",          "--session",
                                              "s",    "--agent", "a",         "--provider", "claude"};
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // Appends to a complete command line, so the added argument is the one thing wrong with it.
  auto with = [&](std::vector<std::string_view> extra) {
    auto args = full;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // The pairs are checked before the search for missing options, which is why {"--db"} reports a
  // missing value and not a missing option.
  const Case cases[] = {
      {{}, "--db is missing"},
      {{"--db", "b", "--project", "p", "--session", "s", "--agent", "a"}, "--provider is missing"},
      {with({"--db", "c"}), "--db is given twice"},
      {with({"--verbose"}), "unknown argument --verbose"},
      {{"--db", "b", "--project", "", "--session", "s", "--agent", "a", "--provider", "c"}, "--project needs a value"},
      {{"--db"}, "--db needs a value"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_FALSE(parsed.has_value()) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(OptionsTest, NotifyTakesTheAddressAndTheLastArgumentAsPayload) {
  auto parsed = parse({"--notify", "http://127.0.0.1:9/agent/notice/s1", "{\"type\":\"agent-turn-complete\"}"});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::get<NotifyOptions>(*parsed),
            (NotifyOptions{"http://127.0.0.1:9/agent/notice/s1", "{\"type\":\"agent-turn-complete\"}"}));
  // Two arguments are the shortest notify form that is accepted.
  parsed = parse({"--notify", "http://127.0.0.1:9/a"});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::get<NotifyOptions>(*parsed).payload, "");
  EXPECT_FALSE(parse({"--notify"}).has_value());
}

}  // namespace
}  // namespace vellicor::brain_mcp
