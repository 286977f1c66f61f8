/*
 * Reads single members of a JSON object and answers with either the value or a sentence naming the
 * key and the fault. Each reader looks the member up, settles the absent case first and then
 * checks the type, so the final conversion never meets a wrong type. The messages are built in two
 * helpers, which keeps their wording the same for every record.
 */
#include "core/records/json_read.h"

#include "core/base/json_member.h"

namespace vellicor::records::detail {

namespace {

std::string missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string wrong_type(std::string_view key, std::string_view expected) {
  return "field `" + std::string(key) + "` must be " + std::string(expected);
}

}  // namespace

std::expected<std::string, std::string> required_string(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(wrong_type(key, "a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  // Null has to be let through before the string test, which would refuse it.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(wrong_type(key, "a string or null"));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<bool, std::string> bool_or(const Json& object, std::string_view key, bool fallback) {
  const Json* v = find_member(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) return std::unexpected(wrong_type(key, "true or false"));
  return v->get<bool>();
}

std::string not_an_object(std::string_view what) { return "expected " + std::string(what) + " to be a JSON object"; }

}  // namespace vellicor::records::detail
