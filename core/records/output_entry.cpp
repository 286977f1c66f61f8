/*
 * Writes a log row as JSON through one template, so the ordered and the sorted form share the same
 * members and values. The JSON type alone decides the key order.
 */
#include "core/records/output_entry.h"

namespace vellicor::records {

namespace {

// Members are written in declared order; a generic value sorts them itself.
template <typename J>
J entry_json(const OutputEntry& entry) {
  J j = J::object();
  j["seq"] = entry.seq;
  j["ts"] = entry.ts;
  j["kind"] = name_of(entry.kind);
  j["text"] = entry.text;
  return j;
}

}  // namespace

std::string_view name_of(OutputKind kind) {
  switch (kind) {
    case OutputKind::agent: return "agent";
    case OutputKind::user: return "user";
    case OutputKind::tool: return "tool";
    case OutputKind::system: return "system";
    case OutputKind::error: return "error";
  }
  // Reached only by a value outside the enumerators. With no default label above, a compiler can
  // warn when a new kind lacks its case.
  return "agent";
}

OrderedJson to_ordered_json(const OutputEntry& entry) { return entry_json<OrderedJson>(entry); }
Json to_json(const OutputEntry& entry) { return entry_json<Json>(entry); }

}  // namespace vellicor::records
