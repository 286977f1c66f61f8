#pragma once
// The profiles table: the sign-in profiles in the order of profiles.json, and the last known
// sign-in state of each, under one lock.

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/core_error.h"
#include "core/records/profile.h"

namespace vellicor::supervisor {

class ProfileTable {
 public:
  // Loads `store_file`.
  explicit ProfileTable(std::filesystem::path store_file);

  std::optional<records::LoginProfile> find(std::string_view id) const;
  // Every profile in list order with its state (`unknown` when none was stored).
  std::vector<std::pair<records::LoginProfile, records::ProfileStatus>> all() const;

  // Appends the profile and rewrites profiles.json. When the file cannot be written the profile is
  // not added and the file system's error is returned; an id that exists already is refused.
  std::expected<void, records::CoreError> add(records::LoginProfile profile);

  void set_status(std::string_view id, records::ProfileStatus status);
  // The last known state (`unknown` when none was stored).
  records::ProfileStatus status(std::string_view id) const;
  // Stores `status` only while the profile reads `checking`: a check that was called off puts back
  // what the profile read before it, unless another check has stored its answer since. Whether it
  // was stored.
  bool put_back_if_checking(std::string_view id, records::ProfileStatus status);

 private:
  std::filesystem::path store_file_;
  mutable std::mutex m_;
  std::vector<records::LoginProfile> profiles_;
  std::map<std::string, records::ProfileStatus, std::less<>> statuses_;
};

}  // namespace vellicor::supervisor
