/*
 * Turns the entries of a call's payload into typed values, or into an error text that names the
 * argument and the command. The readers build on find, which has three outcomes: an error for a
 * bytes payload, passed on unchanged; a null pointer for an absent key; or a pointer to the value,
 * which is copied or parsed before the reader returns. JSON types are matched without conversion,
 * so the string "5" is not taken for a number.
 */
#include "app/shell/commands/command_args.h"

#include "app/shell/wire/text_template.h"
#include "core/base/try.h"

#include <charconv>
#include <limits>

namespace vellicor::shell {

namespace {

// Writes the shortest digits that read back as the same double. A whole value such as 2 would come
// out as "2" and gets ".0", so that it cannot be mistaken for an integer. Text with a point, an
// exponent as in "1e+30", or the n of "nan" and "inf" is left as it is.
std::string format_float(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  return fill("invalid type: {}, expected {}", {describe_json_value(value), expected});
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fill("boolean `{}`", {value.get<bool>() ? "true" : "false"});
    case Json::value_t::number_integer: return fill("integer `{}`", {std::to_string(value.get<std::int64_t>())});
    // Kept apart from the signed case so that values above the signed range, such as
    // 18446744073709551615, are not shown as negative.
    case Json::value_t::number_unsigned: return fill("integer `{}`", {std::to_string(value.get<std::uint64_t>())});
    case Json::value_t::number_float: return fill("floating point `{}`", {format_float(value.get<double>())});
    // Dumping the value supplies the quotes and escapes any quote or line break inside the text.
    case Json::value_t::string: return "string " + dump_compact(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string Args::error(std::string_view key, std::string_view reason) const {
  return fill("invalid args `{}` for command `{}`: {}", {key, command_, reason});
}

std::string Args::missing(std::string_view key) const {
  return error(key, fill("command {} missing required key {}", {command_, key}));
}

// The pointer leads into the payload, which this class holds only by reference, so the payload
// must outlive both the reader and the pointer.
ArgResult<const Json*> Args::find(std::string_view key) const {
  if (std::holds_alternative<BytesPayload>(payload_)) {
    return std::unexpected(error(
        key, fill("command {} expected a value for key {} but the IPC call used a bytes payload", {command_, key})));
  }
  const Json& object = std::get<Json>(payload_);
  // JSON that is not an object, such as null or an array, has no keys. Each lookup then counts as
  // absent, and a required argument reports a missing key rather than a wrong type.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

ArgResult<std::string> Args::string(std::string_view key) const {
  auto found = VELLICOR_TRY(find(key));
  if (found == nullptr) return std::unexpected(missing(key));
  const Json& v = *found;
  if (!v.is_string()) return std::unexpected(error(key, invalid_type(v, "a string")));
  return v.get<std::string>();
}

ArgResult<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  auto found = VELLICOR_TRY(find(key));
  // Only absence and null are forgiven; a value of another type, such as a number, still fails
  // below.
  if (found == nullptr || found->is_null()) return std::optional<std::string>();
  const Json& v = *found;
  if (!v.is_string()) return std::unexpected(error(key, invalid_type(v, "a string")));
  return std::optional<std::string>(v.get<std::string>());
}

ArgResult<bool> Args::boolean(std::string_view key) const {
  auto found = VELLICOR_TRY(find(key));
  if (found == nullptr) return std::unexpected(missing(key));
  const Json& v = *found;
  if (!v.is_boolean()) return std::unexpected(error(key, invalid_type(v, "a boolean")));
  return v.get<bool>();
}

// The limit decides what is accepted, while the type name serves only the error text. For u16,
// 65535 is returned, 65536 gives "invalid value: integer `65536`, expected u16", and 2.0 is an
// invalid type because it is stored as a floating point number.
ArgResult<std::uint64_t> Args::unsigned_integer(std::string_view key, std::uint64_t max, std::string_view type) const {
  auto found = VELLICOR_TRY(find(key));
  if (found == nullptr) return std::unexpected(missing(key));
  const Json& v = *found;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max)
      return std::unexpected(error(key, fill("invalid value: {}, expected {}", {describe_json_value(v), type})));
    return n;
  }
  // The JSON library answers true here for unsigned values as well, so the unsigned check has to
  // come first; otherwise a value above the signed range would be read as negative and refused.
  // Parsed negative numbers arrive here, as can non-negative ones built in code from a signed
  // integer.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, because -1 would turn into 18446744073709551615 and pass
    // the limit of u64.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) {
      return std::unexpected(error(key, fill("invalid value: {}, expected {}", {describe_json_value(v), type})));
    }
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(error(key, invalid_type(v, type)));
}

ArgResult<std::uint16_t> Args::u16(std::string_view key) const {
  // The limit passed here is what keeps the narrowing cast from losing anything.
  auto n = VELLICOR_TRY(unsigned_integer(key, std::numeric_limits<std::uint16_t>::max(), "u16"));
  return static_cast<std::uint16_t>(n);
}

ArgResult<std::uint64_t> Args::u64(std::string_view key) const {
  return unsigned_integer(key, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// Accepts the same range as u64; the two differ in the type name shown in errors.
ArgResult<std::uint64_t> Args::usize(std::string_view key) const {
  return unsigned_integer(key, std::numeric_limits<std::uint64_t>::max(), "usize");
}

ArgResult<Json> Args::any(std::string_view key) const {
  auto found = VELLICOR_TRY(find(key));
  if (found == nullptr) return std::unexpected(missing(key));
  return *found;
}

ArgResult<OutputChannel> Args::channel(std::string_view key) const {
  auto found = VELLICOR_TRY(find(key));
  if (found == nullptr) return std::unexpected(missing(key));
  const Json& v = *found;
  std::optional<std::uint32_t> id;
  if (v.is_string()) id = parse_channel_ref(v.get_ref<const std::string&>());
  // A value that is not a string and a string that is no channel reference both leave the id empty
  // and share this error.
  if (!id) {
    // A string is shown bare, without the quotes and escapes a dump would add; other values appear
    // in their JSON form.
    const std::string shown = v.is_string() ? v.get<std::string>() : dump_compact(v);
    return std::unexpected(error(
        key, fill("invalid channel value `{}`, expected a string in the `{}ID` format", {shown, kChannelPrefix})));
  }
  return OutputChannel(channels_, page_load_, *id);
}

}  // namespace vellicor::shell
