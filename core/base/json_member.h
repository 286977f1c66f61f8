#pragma once
// Reading one member of a JSON value that came from outside. A value that is no object, a missing
// member and a member of another type all read as absent; nothing throws.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace vellicor {

const Json* find_member(const Json& value, std::string_view key);

// The member `key` when it is a string.
const std::string* string_member(const Json& value, std::string_view key);
std::optional<std::string> member_as_string(const Json& value, std::string_view key);

}  // namespace vellicor
