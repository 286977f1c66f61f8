#pragma once
// The two store files of the data folder, `sessions.json` and `profiles.json`.
//
// Both are one JSON object with a single list member, written whole, pretty-printed with two-space
// indentation and no final line break, records field by field in declared order. Writes go through
// a temporary file that is renamed over the old one.
//
// Reading never fails: a missing file reads as empty, and so does a file that cannot be read, is not
// UTF-8 or JSON, lacks the list member, names a key twice or holds one bad entry. Such a file (when
// it exists) is first moved aside to "<name>.unreadable-<ms>", so that the next write cannot
// destroy what it held.

#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/records/profile.h"
#include "core/records/session.h"

namespace vellicor::records {

// The content of sessions.json: {"sessions": [SessionSpec...]}.
struct SessionStore {
  std::vector<SessionSpec> sessions;
  bool operator==(const SessionStore&) const = default;
};

// The content of profiles.json: {"profiles": [LoginProfile...]}.
struct ProfileStore {
  std::vector<LoginProfile> profiles;
  bool operator==(const ProfileStore&) const = default;
};

// The stored specs in file order, duplicates included. A spec whose id is not a valid session id
// (`is_valid_session_id`) counts as a bad entry.
SessionStore read_session_store(const std::filesystem::path& path);

// The stored profiles in file order.
ProfileStore read_profile_store(const std::filesystem::path& path);

// Writes sessions.json. Its folder must exist (the data folder).
std::expected<void, std::error_code> write_json_pretty(const SessionStore& store, const std::filesystem::path& path);

// Writes profiles.json, creating its folder and missing ancestors first.
std::expected<void, std::error_code> write_json_pretty(const ProfileStore& store, const std::filesystem::path& path);

// A record holding text that is not UTF-8 (a profile folder's path, say) cannot be written as
// JSON without changing it: both writers then fail with `std::errc::illegal_byte_sequence` and
// leave the file as it was.

}  // namespace vellicor::records
