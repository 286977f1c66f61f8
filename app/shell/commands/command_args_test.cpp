/*
 * Checks how Args reads typed parameters out of a call's payload and what text it gives when it
 * refuses one. Refusals run through a table: a JSON text becomes a Payload, Args is built over it
 * with the command name, and read() calls the reader named in the row. The remaining tests cover
 * bytes payloads, values at the ends of their ranges, the textual channel reference and the
 * wording for floating point values. Texts are compared whole, so a change of one character in a
 * message fails here.
 */
#include "app/shell/commands/command_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vellicor::shell {
namespace {

Payload args(std::string_view json) { return Json::parse(json); }

struct ErrorCase {
  std::string_view command;
  std::string_view payload;
  std::string_view key;
  std::string_view type;  // which reader
  std::string_view expected;
};

// Brings readers with different value types to one result type so that a single loop can check
// them. The value itself is dropped and replaced by "ok"; the error text passes through unchanged,
// which is what the table compares.
ArgResult<std::string> read(const Args& a, std::string_view type, std::string_view key) {
  const auto as_text = [](auto result) -> ArgResult<std::string> {
    if (!result) return std::unexpected(result.error());
    return std::string("ok");
  };
  if (type == "string") return as_text(a.string(key));
  if (type == "optional") return as_text(a.optional_string(key));
  if (type == "bool") return as_text(a.boolean(key));
  if (type == "u16") return as_text(a.u16(key));
  if (type == "u64") return as_text(a.u64(key));
  if (type == "usize") return as_text(a.usize(key));
  if (type == "any") return as_text(a.any(key));
  if (type == "channel") return as_text(a.channel(key));
  // A misspelt reader name in a table row ends the test with an exception instead of passing as a
  // refusal.
  throw std::logic_error("unknown reader");
}

// A present value of the wrong kind, a number out of range and an absent key each have their own
// wording. Absence is judged by the exact key, so `projectid` does not satisfy `projectId`, and a
// payload that is a list instead of an object also reports the key as missing.
TEST(CommandArgs, ErrorTextsAreExact) {
  // Integers that do not fit are an "invalid value", other mismatches an "invalid type". For u16,
  // 70000 is above 65535 and -3 is below 0, so both are invalid values, while 80.0 is an invalid
  // type although it is a whole number. Strings are quoted with their escapes, so a line feed
  // shows as a backslash and an n. Channel errors use one wording for a wrong type, a wrong form
  // and an id of 4294967296, which is one more than 32 bits hold.
  const ErrorCase cases[] = {
      {"output", R"({"id":"a","count":5})", "from", "u64",
       "invalid args `from` for command `output`: command output missing required key from"},
      {"output", R"({"id":"a","from":-1,"count":5})", "from", "u64",
       "invalid args `from` for command `output`: invalid value: integer `-1`, expected u64"},
      {"output", R"({"id":"a","from":0,"count":2.5})", "count", "usize",
       "invalid args `count` for command `output`: invalid type: floating point `2.5`, expected usize"},
      {"term_resize", R"({"id":"a","cols":70000,"rows":24})", "cols", "u16",
       "invalid args `cols` for command `term_resize`: invalid value: integer `70000`, expected u16"},
      {"term_resize", R"({"cols":-3})", "cols", "u16",
       "invalid args `cols` for command `term_resize`: invalid value: integer `-3`, expected u16"},
      {"term_resize", R"({"cols":80.0})", "cols", "u16",
       "invalid args `cols` for command `term_resize`: invalid type: floating point `80.0`, expected u16"},
      {"term_resize", R"({"cols":"80"})", "cols", "u16",
       "invalid args `cols` for command `term_resize`: invalid type: string \"80\", expected u16"},
      {"brain", R"({"projectId":null})", "projectId", "string",
       "invalid args `projectId` for command `brain`: invalid type: null, expected a string"},
      {"brain", R"({"projectId":7})", "projectId", "string",
       "invalid args `projectId` for command `brain`: invalid type: integer `7`, expected a string"},
      {"brain", R"({"projectid":"p"})", "projectId", "string",
       "invalid args `projectId` for command `brain`: command brain missing required key projectId"},
      {"brain", R"(["p"])", "projectId", "string",
       "invalid args `projectId` for command `brain`: command brain missing required key projectId"},
      {"delete_session", R"({"id":"a","removeWorktree":"yes"})", "removeWorktree", "bool",
       "invalid args `removeWorktree` for command `delete_session`: invalid type: string \"yes\", expected a boolean"},
      {"delete_session", R"({"removeWorktree":1})", "removeWorktree", "bool",
       "invalid args `removeWorktree` for command `delete_session`: invalid type: integer `1`, expected a boolean"},
      {"set_reviewer", R"({"reviewer":false})", "reviewer", "optional",
       "invalid args `reviewer` for command `set_reviewer`: invalid type: boolean `false`, expected a string"},
      {"set_reviewer", R"({"reviewer":["x"]})", "reviewer", "optional",
       "invalid args `reviewer` for command `set_reviewer`: invalid type: sequence, expected a string"},
      {"add_task", R"({"title":{"a":1}})", "title", "string",
       "invalid args `title` for command `add_task`: invalid type: map, expected a string"},
      {"send_input", R"({"text":"say \"hi\"\n"})", "text", "u64",
       "invalid args `text` for command `send_input`: invalid type: string \"say \\\"hi\\\"\\n\", expected u64"},
      {"term_attach", R"({"id":"t","onData":"nope"})", "onData", "channel",
       "invalid args `onData` for command `term_attach`: invalid channel value `nope`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"term_attach", R"({"onData":12})", "onData", "channel",
       "invalid args `onData` for command `term_attach`: invalid channel value `12`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"term_attach", R"({"onData":"__CHANNEL__:4294967296"})", "onData", "channel",
       "invalid args `onData` for command `term_attach`: invalid channel value `__CHANNEL__:4294967296`, expected a "
       "string in the `__CHANNEL__:ID` format"},
      {"term_attach", R"({"id":"t"})", "onData", "channel",
       "invalid args `onData` for command `term_attach`: command term_attach missing required key onData"},
      {"resolve", R"({})", "decision", "any",
       "invalid args `decision` for command `resolve`: command resolve missing required key decision"},
  };
  for (const ErrorCase& c : cases) {
    const Payload payload = args(c.payload);
    const Args a(c.command, payload);
    const auto result = read(a, c.type, c.key);
    // Must stop the test here: error() may not be called on a result that holds a value.
    ASSERT_FALSE(result.has_value()) << c.payload;
    EXPECT_EQ(result.error(), c.expected) << c.payload;
  }
}

// With a bytes payload there are no keys to look up, so the refusal names the payload kind instead
// of a missing key. The optional reader refuses too, although it accepts an absent key in a JSON
// payload.
TEST(CommandArgs, BytesPayloadIsRefusedForEveryJsonParameter) {
  const Payload payload = BytesPayload{"\x01\x02"};
  const Args a("term_write", payload);
  for (std::string_view type : {"string", "optional", "bool", "u16", "u64", "usize", "any", "channel"}) {
    const auto result = read(a, type, "id");
    ASSERT_FALSE(result.has_value()) << type;
    EXPECT_EQ(result.error(),
              "invalid args `id` for command `term_write`: command term_write expected a value for key id but the IPC "
              "call used a bytes payload")
        << type;
  }
}

// The largest accepted numbers are 65535 for u16, 18446744073709551615 (2^64 - 1) for u64 and
// 4294967295 (2^32 - 1) for a channel id. Key `s` is never read and must not disturb the others.
TEST(CommandArgs, ValuesAtTheEdgesOfTheirRangesAreRead) {
  const Payload payload =
      args(R"({"a":65535,"b":0,"c":18446744073709551615,"d":"x","e":true,"f":null,"g":"__CHANNEL__:4294967295",)"
           R"("h":null,"s":"supplied keys are just ignored"})");
  // The third argument is the page load number, which the channel read below has to carry on.
  const Args a("cmd", payload, 99);
  EXPECT_EQ(a.u16("a"), 65535);
  EXPECT_EQ(a.u16("b"), 0);
  EXPECT_EQ(a.u64("c"), 18446744073709551615ull);
  // Expects usize to be as wide as u64, since it reads the same 2^64 - 1.
  EXPECT_EQ(a.usize("c"), 18446744073709551615ull);
  EXPECT_EQ(a.string("d"), "x");
  EXPECT_EQ(a.boolean("e"), true);
  // value() throws on a refusal, so these lines tell "accepted, but no string" apart from an
  // error. Null and an absent key both give nullopt.
  EXPECT_EQ(a.optional_string("f").value(), std::nullopt);
  EXPECT_EQ(a.optional_string("missing").value(), std::nullopt);
  EXPECT_EQ(a.optional_string("d").value(), "x");
  // For any(), null is a value like others; only an absent key is refused, as the `resolve` row
  // above shows.
  EXPECT_EQ(a.any("h"), Json(nullptr));
  const auto channel = a.channel("g");
  ASSERT_TRUE(channel.has_value());
  EXPECT_EQ(channel->id(), 4294967295u);
  EXPECT_EQ(channel->page_load(), 99u);
}

// After the exact, case-sensitive prefix there must be at least one digit and nothing but digits.
// Signs, spaces and trailing letters are refused, and so is 99999999999, which is above the 32-bit
// limit of 4294967295.
TEST(CommandArgs, ChannelReferenceForm) {
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:0"), 0u);
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:17"), 17u);
  for (std::string_view bad : {"__CHANNEL__:", "__CHANNEL__:-1", "__CHANNEL__:+1", "__CHANNEL__: 1", "__CHANNEL__:1 ",
                               "__channel__:1", "CHANNEL:1", "__CHANNEL__:1x", "__CHANNEL__:99999999999"}) {
    EXPECT_EQ(parse_channel_ref(bad), std::nullopt) << bad;
  }
}

// A whole float keeps its `.0`, so 3.0 cannot be mistaken for the integer 3 in a message, and
// 1e300 is written with a plus sign in its exponent.
TEST(CommandArgs, FloatsAreDescribedAsTheReaderWritesThem) {
  EXPECT_EQ(describe_json_value(Json::parse("2.5")), "floating point `2.5`");
  EXPECT_EQ(describe_json_value(Json::parse("3.0")), "floating point `3.0`");
  EXPECT_EQ(describe_json_value(Json::parse("-0.125")), "floating point `-0.125`");
  EXPECT_EQ(describe_json_value(Json::parse("1e300")), "floating point `1e+300`");
}

}  // namespace
}  // namespace vellicor::shell
