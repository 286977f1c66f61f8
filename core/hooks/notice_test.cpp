/*
 * Table-driven checks of read_notice, which turns an agent's JSON body into a kind and an optional
 * message. The first test pairs bodies with the exact notice expected, or with nothing for other
 * events and for input that is not a JSON object. The second looks at how the length limit counts
 * characters.
 */
#include "core/hooks/notice.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

namespace vellicor::hooks {
namespace {

TEST(Notice, DecidesKindAndMessage) {
  // Well over the 140-character limit, so a Notification message that was wrongly cut would fail
  // its case.
  const std::string long_message(300, 'x');
  const struct {
    std::string body;
    std::optional<Notice> notice;
  } cases[] = {
      {R"({"hook_event_name":"Notification","message":"Claude needs your permission"})",
       Notice{"waiting", "Claude needs your permission"}},
      {R"({"hook_event_name":"Notification","message":")" + long_message + R"("})", Notice{"waiting", long_message}},
      {R"({"hook_event_name":"Notification","message":5})", Notice{"waiting", std::nullopt}},
      {R"({"hook_event_name":"Stop","message":"ignored"})", Notice{"finished", std::nullopt}},
      {R"({"type":"agent-turn-complete","last-assistant-message":"done"})", Notice{"finished", "done"}},
      {R"({"type":"agent-turn-complete"})", Notice{"finished", std::nullopt}},
      // The hook event name is looked at before the Codex type.
      {R"({"hook_event_name":"Stop","type":"agent-turn-complete","last-assistant-message":"x"})",
       Notice{"finished", std::nullopt}},
      {R"({"hook_event_name":"SessionStart"})", std::nullopt},
      {R"({"hook_event_name":"notification"})", std::nullopt},
      {R"({"type":"agent-turn-started"})", std::nullopt},
      {R"(["hook_event_name","Stop"])", std::nullopt},
      {"null", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_notice(c.body), c.notice) << c.body;
}

TEST(Notice, CutsOnlyTheCodexTurnMessageTo140Characters) {
  std::string message;
  // Alternates a two-byte and a one-byte character: 140 characters take 210 bytes here, so a cut
  // that counted bytes would keep too little text.
  for (int i = 0; i < 500; ++i) message += (i % 2 == 0) ? "é" : "a";
  const auto notice =
      read_notice(dump_compact(Json{{"type", "agent-turn-complete"}, {"last-assistant-message", message}}));
  // Ends the test here when there is no notice, since the lines below dereference it.
  ASSERT_TRUE(notice);
  std::string expected;
  for (int i = 0; i < 140; ++i) expected += (i % 2 == 0) ? "é" : "a";
  EXPECT_EQ(notice->message, expected);
}

}  // namespace
}  // namespace vellicor::hooks
