#pragma once
// JSON conventions of the whole program.
//
// `Json` is the generic value: object keys are kept sorted by bytes at every depth.
// `OrderedJson` keeps members in the order they were written (records written field by field).
// Dumping never throws: invalid UTF-8 inside strings is written as U+FFFD.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vellicor {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact form: no spaces, e.g. {"a":1,"b":[1,2]}.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// Pretty form: two-space indentation, no line break after the last closing brace.
std::string dump_pretty(const Json& value);
std::string dump_pretty(const OrderedJson& value);

// Strict reader: the whole text must be exactly one JSON value. A byte-order mark, trailing text,
// a NUL byte, invalid UTF-8, an object naming the same key twice or arrays and objects nested deeper than
// kMaxJsonDepth make it fail. The error is a readable text.
//
// The depth limit matters because copying, comparing and dumping a value recurse once per level:
// a few hundred kilobytes of "[[[[…" from outside would otherwise overflow the stack.
inline constexpr int kMaxJsonDepth = 512;
std::expected<Json, std::string> parse_strict(std::string_view text);
std::expected<OrderedJson, std::string> parse_strict_ordered(std::string_view text);

}  // namespace vellicor
