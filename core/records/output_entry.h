#pragma once
// One row of a session's output log and its two JSON forms.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace vellicor::records {

enum class OutputKind : std::uint8_t { agent, user, tool, system, error };

// "agent", "user", "tool", "system", "error".
std::string_view name_of(OutputKind kind);

struct OutputEntry {
  std::uint64_t seq = 0;  // per session, from 0, one per push
  std::int64_t ts = 0;    // milliseconds since the Unix epoch
  OutputKind kind = OutputKind::agent;
  std::string text;

  bool operator==(const OutputEntry&) const = default;
};

// Field by field: "seq", "ts", "kind", "text" (the rows of Output events).
OrderedJson to_ordered_json(const OutputEntry& entry);

// Generic value, keys sorted: "kind", "seq", "text", "ts" (the rows of an output page).
Json to_json(const OutputEntry& entry);

}  // namespace vellicor::records
