/*
 * Turns a JSON payload into a notice that says `waiting` or `finished`, testing `hook_event_name`
 * first and `type` after it. A body that does not parse, is not an object or matches neither
 * yields nothing.
 */
#include "core/hooks/notice.h"

#include "core/base/json.h"
#include "core/base/json_member.h"
#include "core/base/text.h"

namespace vellicor::hooks {

namespace {

bool string_member_is(const Json& object, std::string_view key, std::string_view expected) {
  const std::string* text = string_member(object, key);
  // The null check makes a member that gives no string count as a mismatch.
  return text && *text == expected;
}

}  // namespace

std::optional<Notice> read_notice(std::string_view body) {
  const auto parsed = parse_strict(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& payload = *parsed;

  if (string_member_is(payload, "hook_event_name", "Notification")) {
    return Notice{"waiting", member_as_string(payload, "message")};
  }
  if (string_member_is(payload, "hook_event_name", "Stop")) {
    return Notice{"finished", std::nullopt};
  }
  if (string_member_is(payload, "type", "agent-turn-complete")) {
    auto message = member_as_string(payload, "last-assistant-message");
    // Without a message the notice is still returned, just with no text.
    if (message) message = std::string(take_chars(*message, kTurnMessageChars));
    return Notice{"finished", std::move(message)};
  }
  return std::nullopt;
}

}  // namespace vellicor::hooks
