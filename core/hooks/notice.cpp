#include "core/hooks/notice.h"

#include "core/base/json.h"
#include "core/base/text.h"

namespace vellicor::hooks {

namespace {

bool string_member_is(const Json& object, const char* key, std::string_view expected) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<Notice> read_notice(std::string_view body) {
  const auto parsed = parse_strict(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& payload = *parsed;

  if (string_member_is(payload, "hook_event_name", "Notification")) {
    return Notice{"waiting", string_member(payload, "message")};
  }
  if (string_member_is(payload, "hook_event_name", "Stop")) {
    return Notice{"finished", std::nullopt};
  }
  if (string_member_is(payload, "type", "agent-turn-complete")) {
    auto message = string_member(payload, "last-assistant-message");
    if (message) message = std::string(take_chars(*message, kTurnMessageChars));
    return Notice{"finished", std::move(message)};
  }
  return std::nullopt;
}

}  // namespace vellicor::hooks
