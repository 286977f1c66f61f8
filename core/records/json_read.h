#pragma once
// Reading record fields from a JSON object, with readable refusals. Internal to the records.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace vellicor::records::detail {

// The member `key` as text; refused when missing or not a string.
std::expected<std::string, std::string> required_string(const Json& object, std::string_view key);

// The member `key`, which may be a string, null or absent (both giving nullopt).
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key);

// The member `key` as a boolean, `fallback` when absent; refused when present with another type (null too).
std::expected<bool, std::string> bool_or(const Json& object, std::string_view key, bool fallback);

// The text "expected {what} to be a JSON object".
std::string not_an_object(std::string_view what);

}  // namespace vellicor::records::detail
