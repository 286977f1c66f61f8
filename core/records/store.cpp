/*
 * Loads and saves the two record lists through one pair of templates, so both stores share the
 * same rules. A read goes from raw bytes through `parse_store` to a list, and a file that exists
 * but yields no list is handed to `keep_unreadable` before an empty one is returned. A write
 * builds the whole document in memory and checks its text before `write_file_atomic` is reached.
 */
#include "core/records/store.h"

#include <optional>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/text.h"

namespace vellicor::records {

namespace fs = std::filesystem;

namespace {

// The entries of the list member `member`, each read with `parse`; nullopt when anything is wrong.
template <typename T, typename Parse>
std::optional<std::vector<T>> parse_store(std::string_view text, std::string_view member, Parse parse) {
  if (!is_valid_utf8(text)) return std::nullopt;
  const auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto list = doc->find(member);
  if (list == doc->end() || !list->is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(list->size());
  for (const auto& entry : *list) {
    auto record = parse(entry);
    // One bad entry drops the good ones already collected. Returning those would let the next
    // write erase the bad entry for good.
    if (!record) return std::nullopt;
    out.push_back(std::move(*record));
  }
  return out;
}

template <typename T, typename Parse>
std::vector<T> read_store(const fs::path& path, std::string_view member, Parse parse) {
  const auto bytes = read_file(path);
  if (!bytes) {
    // A missing file leaves nothing to keep. Other errors, such as denied permission or a folder
    // at this path, mean something is there.
    if (bytes.error() != std::errc::no_such_file_or_directory) keep_unreadable(path);
    return {};
  }
  auto list = parse_store<T>(*bytes, member, parse);
  if (!list) {
    keep_unreadable(path);
    return {};
  }
  return std::move(*list);
}

std::expected<SessionSpec, std::string> stored_spec(const Json& value) {
  auto spec = session_spec_from_json(value);
  if (spec && !is_valid_session_id(spec->id)) return std::unexpected("invalid session id");
  return spec;
}

// True when every string in the value is UTF-8, so that writing it changes nothing.
bool all_text_is_utf8(const OrderedJson& value) {
  if (value.is_string()) return is_valid_utf8(value.get_ref<const std::string&>());
  // Numbers, booleans and null hold no text and pass. Objects and arrays are searched at each
  // depth, keys included.
  if (value.is_structured()) {
    for (const auto& [key, item] : value.items()) {
      if (!is_valid_utf8(key) || !all_text_is_utf8(item)) return false;
    }
  }
  return true;
}

template <typename T>
std::expected<void, std::error_code> write_store(const std::vector<T>& records, const char* member,
                                                 const fs::path& path) {
  OrderedJson list = OrderedJson::array();
  for (const auto& record : records) list.push_back(to_ordered_json(record));
  OrderedJson doc = OrderedJson::object();
  doc[member] = std::move(list);
  if (!all_text_is_utf8(doc)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return write_file_atomic(path, dump_pretty(doc));
}

}  // namespace

SessionStore read_session_store(const fs::path& path) {
  return {read_store<SessionSpec>(path, "sessions", stored_spec)};
}

ProfileStore read_profile_store(const fs::path& path) {
  return {read_store<LoginProfile>(path, "profiles", login_profile_from_json)};
}

std::expected<void, std::error_code> write_json_pretty(const SessionStore& store, const fs::path& path) {
  return write_store(store.sessions, "sessions", path);
}

std::expected<void, std::error_code> write_json_pretty(const ProfileStore& store, const fs::path& path) {
  // A bare file name has an empty parent path, so there is no folder to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  return write_store(store.profiles, "profiles", path);
}

}  // namespace vellicor::records
