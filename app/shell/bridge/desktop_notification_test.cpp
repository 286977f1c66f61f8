/*
 * Checks the exact texts, click events and payloads of both notification kinds, and the markup
 * escaping apart from them. The tables probe the limit of 140 characters from both sides, with
 * multi-byte text to show that characters are counted and not bytes.
 */
#include "app/shell/bridge/desktop_notification.h"

#include <gtest/gtest.h>

namespace vellicor::shell {

using records::Approval;
using records::SupervisorEvent;

namespace {

// The count is of units, not bytes, so a unit of several bytes gives a text whose byte length and
// character count differ.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Only the agent name and the action vary; the fixed fields are the ones that the expected titles
// and first lines spell out.
Approval approval_with(std::string agent, std::string action) {
  Approval a;
  a.id = "ap-1";
  a.request.session_id = "s1";
  a.request.requester.agent_name = std::move(agent);
  a.request.requester.project_name = "Demo";
  a.request.requester.profile_label = "Work";
  a.request.title = "Run a command";
  a.request.action = std::move(action);
  return a;
}

TEST(DesktopNotification, ApprovalTextsCutTheActionAfter140Characters) {
  // Both are written as UTF-8 bytes: the ellipsis takes three and the accented letter two, yet
  // each counts as one character.
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e_acute = "\xC3\xA9";
  const struct {
    std::string action;
    std::string second_line;
  } cases[] = {
      {"ls -la", "ls -la"},
      {repeat("a", 140), repeat("a", 140)},
      {repeat("a", 141), repeat("a", 140) + ellipsis},
      {repeat(e_acute, 140), repeat(e_acute, 140)},  // 280 bytes, 140 characters: whole
      {repeat(e_acute, 141), repeat(e_acute, 140) + ellipsis},
      {"", ""},
  };
  for (const auto& c : cases) {
    const DesktopNotification n = approval_notification(approval_with("Fixer", c.action));
    EXPECT_EQ(n.title, "Fixer needs you · Demo");
    // The second line is expected even for an empty action, so that body ends with the line break.
    EXPECT_EQ(n.body, "Run a command · Work\n" + c.second_line) << c.action;
    EXPECT_EQ(n.open_event, "vellicor://open-approval");
    EXPECT_EQ(n.open_payload, R"({"id":"ap-1"})");
  }
}

TEST(DesktopNotification, TitlesAndBodiesArePlainTextWithTheCutMadeOnTheText) {
  Approval a = approval_with("<b>Bold</b> & co", "echo '<i>hi</i>' \"x\" && rm -rf a");
  a.request.title = "<u>Run</u>";
  const DesktopNotification n = approval_notification(a);
  EXPECT_EQ(n.title, "<b>Bold</b> & co needs you · Demo");
  EXPECT_EQ(n.body, "<u>Run</u> · Work\necho '<i>hi</i>' \"x\" && rm -rf a");
  // Escaping, where the daemon wants markup, comes after the cut: 140 characters of '<' stay 140.
  const DesktopNotification cut = approval_notification(approval_with("Fixer", repeat("<", 141)));
  // If escaping came first, each "<" would be the four characters "&lt;" and the limit would leave
  // only 35 of them.
  EXPECT_EQ(cut.body, "Run a command · Work\n" + repeat("<", 140) + "\xE2\x80\xA6");
}

// Only the exact kind "finished" gives the finished title; another case, a trailing space or an
// empty kind all read as waiting. A notice that is too long is cut with no mark: 141 euro signs of
// three bytes each become 140, which is 420 bytes.
TEST(DesktopNotification, NoticeTitlesBodiesAndTarget) {
  const std::string fallback = "Open its terminal to see the result.";
  const struct {
    const char* kind;
    std::optional<std::string> message;
    std::string title;
    std::string body;
  } cases[] = {
      {"finished", "All done", "Fixer finished · Demo", "All done"},
      {"waiting", "Need input", "Fixer is waiting for you · Demo", "Need input"},
      {"Finished", std::nullopt, "Fixer is waiting for you · Demo", fallback},
      {"finished ", std::nullopt, "Fixer is waiting for you · Demo", fallback},
      {"", std::nullopt, "Fixer is waiting for you · Demo", fallback},
      {"finished", repeat("x", 141), "Fixer finished · Demo", repeat("x", 140)},
      {"finished", repeat("\xE2\x82\xAC", 141), "Fixer finished · Demo", repeat("\xE2\x82\xAC", 140)},
      {"waiting", "a < b & c", "Fixer is waiting for you · Demo", "a < b & c"},
  };
  for (const auto& c : cases) {
    const DesktopNotification n =
        notice_notification(SupervisorEvent::AgentNotice{"s9", "Fixer", "Demo", c.kind, c.message});
    EXPECT_EQ(n.title, c.title) << c.kind;
    EXPECT_EQ(n.body, c.body) << c.kind;
    EXPECT_EQ(n.open_event, "vellicor://open-agent");
    EXPECT_EQ(n.open_payload, R"({"id":"s9"})");
  }
}

TEST(DesktopNotification, EscapingKeepsMultiByteTextAndEscapesEveryMarkupCharacter) {
  EXPECT_EQ(escape_markup("h\xC3\xA9llo \xF0\x9F\x98\x80"), "h\xC3\xA9llo \xF0\x9F\x98\x80");
  EXPECT_EQ(escape_markup("&<>'\""), "&amp;&lt;&gt;&apos;&quot;");
  // Text that already looks escaped is escaped again, so the user sees the literal "&amp;" that
  // the agent wrote.
  EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace vellicor::shell
