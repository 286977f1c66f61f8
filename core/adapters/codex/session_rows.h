#pragma once
// How a Codex session turns the app-server's items and agent-message pieces into output rows.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/lines.h"
#include "core/records/output_entry.h"

namespace vellicor::codex {

struct SessionRow {
  records::OutputKind kind;
  std::string text;
  bool operator==(const SessionRow&) const = default;
};

// The string at a JSON pointer ("/turn/id") inside `value`, or nullopt when the member is missing
// or not a string.
std::optional<std::string> string_at(const Json& value, std::string_view pointer);
// The same, with the empty text for a missing member or one of another type.
std::string string_or_empty(const Json& value, std::string_view pointer);

// The row of an "item/started" (`completed` false) or "item/completed" notification's item, if any
// (commandExecution, mcpToolCall, fileChange). Agent messages are `AgentMessages`' business.
std::optional<SessionRow> item_row(const Json& item, bool completed);

// Agent-message text that arrives in pieces: whole lines become rows at once, the unfinished last
// line waits for the message's completion.
class AgentMessages {
 public:
  // A piece of message `item_id`: the rows of the lines it completes (trailing white space removed).
  std::vector<std::string> piece(const std::string& item_id, std::string_view delta);
  // The message's completion: the unfinished line when it holds more than white space; without any
  // pieces, every line of the item's own text.
  std::vector<std::string> complete(const std::string& item_id, std::string_view item_text);

 private:
  std::map<std::string, LineSplitter> buffers_;
};

}  // namespace vellicor::codex
