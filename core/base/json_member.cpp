/*
 * Looks up members without throwing, each function narrowing the result of the one before: any
 * member, then a string, then a copy of it.
 */
#include "core/base/json_member.h"

namespace vellicor {

const Json* find_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The pointer refers into `value` and is valid only while that member exists unchanged.
const std::string* string_member(const Json& value, std::string_view key) {
  const Json* member = find_member(value, key);
  return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> member_as_string(const Json& value, std::string_view key) {
  const std::string* text = string_member(value, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace vellicor
