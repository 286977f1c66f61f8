/*
 * Reads Codex's JSON items and turns them into the text of output rows. The lookups take a path
 * such as "/turn/id" and give nothing instead of throwing when a step is missing or has the wrong
 * type, so callers choose their own fallback. item_row covers tool activity, while AgentMessages
 * keeps one line buffer per message so that streamed text is shown once, line by line.
 */
#include "core/adapters/codex/session_rows.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/base/json_member.h"
#include "core/base/lines.h"
#include "core/base/text.h"

namespace vellicor::codex {

using records::OutputKind;

namespace {

// Walks the path one token at a time: "/questions/0/id" goes through a member, an array index and
// a member. An empty path gives the value itself, and the result points into that value, so it
// must not outlive it. Tokens are used as written, with no "~" escapes.
const Json* find_at(const Json& value, std::string_view pointer) {
  const Json* at = &value;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const auto slash = pointer.find('/');
    const std::string_view token = pointer.substr(0, slash);
    pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
    if (at->is_object()) {
      at = find_member(*at, token);
      if (!at) return nullptr;
    } else if (at->is_array()) {
      std::size_t index = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      // The whole token must be a number within the array. With two elements "1" gives the second,
      // while "2", "1x" and an empty token give null.
      if (ec != std::errc() || end != token.data() + token.size() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

// The text without its trailing Unicode white space.
std::string_view trim_end(std::string_view text) {
  std::size_t pos = 0;
  std::size_t keep = 0;
  while (pos < text.size()) {
    const auto cp = decode_utf8(text, pos);
    // keep marks the end of the last character that is not white space, so spaces inside the text
    // survive. Bytes that do not decode count as text and are kept.
    if (!cp || !is_unicode_space(*cp)) keep = pos;
  }
  return text.substr(0, keep);
}

// Falls back to the item's status when there is no integer exit code, or when it is above the
// signed 64-bit maximum.
std::string exit_text(const Json& item) {
  if (const Json* code = find_member(item, "exitCode")) {
    if (code->is_number_unsigned()) {
      const auto v = code->get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::to_string(v);
    } else if (code->is_number_integer()) {
      return std::to_string(code->get<std::int64_t>());
    }
  }
  return string_or_empty(item, "/status");
}

std::string first_output_line(const Json& item) {
  const auto output = string_at(item, "/aggregatedOutput");
  if (!output) return "";
  const auto lines = text_lines(*output);
  return lines.empty() ? "" : truncate_chars(lines.front(), 160);
}

std::string changed_paths(const Json& item) {
  std::string out;
  const Json* changes = find_at(item, "/changes");
  if (!changes || !changes->is_array()) return out;
  // A change without a path string is skipped and leaves no stray comma.
  for (const auto& change : *changes) {
    const auto path = string_at(change, "/path");
    if (!path) continue;
    if (!out.empty()) out += ", ";
    out += *path;
  }
  return out;
}

}  // namespace

std::optional<std::string> string_at(const Json& value, std::string_view pointer) {
  const Json* at = find_at(value, pointer);
  if (!at || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::string string_or_empty(const Json& value, std::string_view pointer) {
  return string_at(value, pointer).value_or("");
}

// Commands get a row at both ends, MCP calls only at the start and file changes only on
// completion. Any other combination gives no row.
std::optional<SessionRow> item_row(const Json& item, bool completed) {
  const auto type = string_at(item, "/type");
  if (!type) return std::nullopt;
  if (*type == "commandExecution" && !completed) {
    return SessionRow{OutputKind::tool, "→ $ " + string_or_empty(item, "/command")};
  }
  if (*type == "commandExecution") {
    return SessionRow{OutputKind::tool, "← exit " + exit_text(item) + "  " + first_output_line(item)};
  }
  if (*type == "mcpToolCall" && !completed) {
    return SessionRow{OutputKind::tool, "→ " + string_or_empty(item, "/server") + "." + string_or_empty(item, "/tool")};
  }
  if (*type == "fileChange" && completed) {
    return SessionRow{OutputKind::tool, "✎ " + changed_paths(item) + " (" + string_or_empty(item, "/status") + ")"};
  }
  return std::nullopt;
}

// Returns the lines that this piece completes. The text after the last line break stays in the
// message's buffer for the next piece or for complete().
std::vector<std::string> AgentMessages::piece(const std::string& item_id, std::string_view delta) {
  // A message's lines are never cut.
  LineSplitter& lines = buffers_.try_emplace(item_id, std::numeric_limits<std::size_t>::max()).first->second;
  std::vector<std::string> rows;
  while (auto line = lines.take_line(delta)) rows.emplace_back(trim_end(*line));
  return rows;
}

// After the pieces "Hello\nwor" and "ld", "Hello" is already a row and this returns only "world".
// The full text is used only when no piece came before. The buffer is dropped, and a blank rest
// gives no row.
std::vector<std::string> AgentMessages::complete(const std::string& item_id, std::string_view item_text) {
  const auto found = buffers_.find(item_id);
  if (found == buffers_.end()) return text_lines(item_text);
  std::string rest = found->second.finish().value_or("");
  buffers_.erase(found);
  if (trim(rest).empty()) return {};
  return {std::move(rest)};
}

}  // namespace vellicor::codex
