/*
 * Turns one line of the child's output at a time into output-log rows and, for some events, a
 * session status. handle_claude_event parses the line, picks a handler by the event's "type", and
 * the handlers walk the message's items and push rows in the order the items appear. Nothing is
 * kept between calls, so a line is judged on its own, and fields that are absent or of the wrong
 * type are skipped or given a fallback. claude_input_line covers the other direction, from user
 * text to JSON.
 */
#include "core/adapters/claude/stream_events.h"

#include "core/base/json.h"
#include "core/base/json_member.h"
#include "core/base/lines.h"
#include "core/base/text.h"

namespace vellicor::claude {

using output::OutputLog;
using records::OutputKind;
using records::SessionStatus;

namespace {

constexpr std::size_t kToolInputChars = 160;
constexpr std::size_t kToolResultChars = 200;
constexpr std::size_t kSystemEventChars = 300;

// Strict on purpose: a missing key, the text "true" or a number all count as false.
bool is_true(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// message.content when it is an array.
const Json* content_items(const Json& event) {
  auto message = event.find("message");
  if (message == event.end() || !message->is_object()) return nullptr;
  auto content = message->find("content");
  if (content == message->end() || !content->is_array()) return nullptr;
  return &*content;
}

void push_text_lines(std::string_view text, std::string_view session_id, OutputLog& log) {
  // Blank lines inside the text keep their own empty rows, while an empty text gives no row:
  // "a\r\n\nb\n" becomes "a", "" and "b".
  for (const auto& line : text_lines(text)) log.push_str(session_id, OutputKind::agent, line);
}

// A string command wins and is returned whole, however long. The file path is used only when there
// is no "command" key at all; a command of another type, as in {"command":5,"file_path":"/r/a"},
// falls through to the compact dump of the entire input.
std::string tool_use_detail(const Json& item) {
  auto input = item.find("input");
  if (input != item.end() && input->is_object()) {
    auto command = input->find("command");
    if (command != input->end()) {
      if (command->is_string()) return command->get<std::string>();
    } else if (const auto* path = string_member(*input, "file_path")) {
      return *path;
    }
  }
  // An absent input is shown as the word null, so the row still has a detail.
  const Json shown = input == item.end() ? Json(nullptr) : *input;
  return truncate_chars(dump_compact(shown), kToolInputChars);
}

void handle_assistant(const Json& event, std::string_view session_id, OutputLog& log) {
  const Json* items = content_items(event);
  if (items == nullptr) return;
  for (const Json& item : *items) {
    const std::string* type = string_member(item, "type");
    // Items that are not objects, or have no string type, are passed over without ending the loop.
    if (type == nullptr) continue;
    if (*type == "text") {
      if (const auto* text = string_member(item, "text")) push_text_lines(*text, session_id, log);
    } else if (*type == "tool_use") {
      const std::string* name = string_member(item, "name");
      log.push(session_id, OutputKind::tool,
               "→ " + (name ? *name : std::string("tool")) + "  " + tool_use_detail(item));
    }
  }
}

std::string tool_result_text(const Json& item) {
  auto content = item.find("content");
  if (content == item.end()) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::string joined;
  // A flag rather than joined.empty() decides on the separator, so an empty first part still
  // counts: "" and "x" give " x".
  bool first = true;
  for (const Json& part : *content) {
    const std::string* text = string_member(part, "text");
    if (text == nullptr) continue;
    if (!first) joined += ' ';
    joined += *text;
    first = false;
  }
  return joined;
}

void handle_user(const Json& event, std::string_view session_id, OutputLog& log) {
  const Json* items = content_items(event);
  if (items == nullptr) return;
  for (const Json& item : *items) {
    const std::string* type = string_member(item, "type");
    if (type == nullptr || *type != "tool_result") continue;
    const std::string text = tool_result_text(item);
    // Without a newline, find returns npos and substr keeps the whole text. The view points into
    // `text`, which must stay alive until the push.
    std::string_view first_line = std::string_view(text).substr(0, text.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    const OutputKind kind = is_true(item, "is_error") ? OutputKind::error : OutputKind::tool;
    log.push(session_id, kind, "← " + truncate_chars(first_line, kToolResultChars));
  }
}

void handle_system(const Json& event, std::string_view session_id, OutputLog& log) {
  const std::string* subtype = string_member(event, "subtype");
  if (subtype == nullptr) return;
  if (*subtype == "init") {
    const std::string* model = string_member(event, "model");
    const std::string row = "Session ready " + (model ? *model : std::string());
    // Without a model the row would end in a space, which the trim removes.
    log.push_str(session_id, OutputKind::system, trim(row));
  } else if (*subtype == "warning" || *subtype == "permission_denied") {
    log.push(session_id, OutputKind::system, truncate_chars(dump_compact(event), kSystemEventChars));
  }
}

}  // namespace

std::optional<SessionStatus> handle_claude_event(std::string_view line, std::string_view session_id, OutputLog& log) {
  auto parsed = parse_strict(line);
  if (!parsed) {
    // Trimming only decides whether the line is blank; the row keeps its original spaces.
    if (!trim(line).empty()) log.push_str(session_id, OutputKind::agent, line);
    return std::nullopt;
  }
  const Json& event = *parsed;
  const std::string* type = string_member(event, "type");
  if (type == nullptr) return std::nullopt;
  if (*type == "assistant") {
    handle_assistant(event, session_id, log);
    return SessionStatus::running;
  }
  if (*type == "user") {
    handle_user(event, session_id, log);
  } else if (*type == "system") {
    handle_system(event, session_id, log);
  } else if (*type == "result") {
    if (is_true(event, "is_error")) {
      const std::string* result = string_member(event, "result");
      log.push_str(session_id, OutputKind::error, result ? std::string_view(*result) : "turn failed");
    }
    // Pushed for failed turns too, after the error row, because the session waits for input either
    // way.
    log.push_str(session_id, OutputKind::system, "Turn finished. Waiting for you.");
    return SessionStatus::idle;
  }
  // User, system and unknown events end here, leaving the session's status as it was.
  return std::nullopt;
}

std::string claude_input_line(std::string_view text) {
  Json item = {{"text", std::string(text)}, {"type", "text"}};
  Json message = {{"content", Json::array({std::move(item)})}, {"role", "user"}};
  // Dumping escapes newlines inside the text, so the message stays on one line; the returned
  // string has no newline at its end.
  return dump_compact(Json{{"message", std::move(message)}, {"type", "user"}});
}

}  // namespace vellicor::claude
