/*
 * Keeps the profiles in a vector read once from the store file, and their sign-in states in a
 * separate map that is not written to it, so after a restart every state reads unknown until a
 * check stores one. Adding a profile rewrites the file with the full list. Each method after
 * construction holds the one mutex for its whole body and returns copies, so callers never hold a
 * reference into the table.
 */
#include "core/supervisor/profile_table.h"

#include "core/records/store.h"

namespace vellicor::supervisor {

using records::CoreError;
using records::LoginProfile;
using records::ProfileStatus;
using records::ProfileStore;
using records::read_profile_store;

// The profiles are read through the member store_file_, since the parameter has been moved from by
// then. This relies on store_file_ being declared before profiles_.
ProfileTable::ProfileTable(std::filesystem::path store_file)
    : store_file_(std::move(store_file)), profiles_(read_profile_store(store_file_).profiles) {}

std::optional<LoginProfile> ProfileTable::find(std::string_view id) const {
  std::lock_guard lock(m_);
  for (const auto& p : profiles_)
    if (p.id == id) return p;
  return std::nullopt;
}

std::vector<std::pair<LoginProfile, ProfileStatus>> ProfileTable::all() const {
  std::lock_guard lock(m_);
  std::vector<std::pair<LoginProfile, ProfileStatus>> out;
  out.reserve(profiles_.size());
  for (const auto& p : profiles_) {
    const auto found = statuses_.find(p.id);
    out.emplace_back(p, found == statuses_.end() ? ProfileStatus::unknown() : found->second);
  }
  return out;
}

std::expected<void, CoreError> ProfileTable::add(LoginProfile profile) {
  std::lock_guard lock(m_);
  for (const auto& existing : profiles_) {
    // A fresh suffix colliding with a stored profile is astronomically unlikely; never reuse an id.
    if (existing.id == profile.id)
      return std::unexpected(CoreError::invalid("profile " + profile.id + " already exists"));
  }
  profiles_.push_back(std::move(profile));
  // Written while the lock is held, so two additions cannot overwrite each other's list in the
  // file.
  if (auto written = write_json_pretty(ProfileStore{profiles_}, store_file_); !written) {
    // Keep memory and file in step: the profile was not stored, so it is not added.
    profiles_.pop_back();
    return std::unexpected(CoreError::other(written.error()));
  }
  return {};
}

void ProfileTable::set_status(std::string_view id, ProfileStatus status) {
  std::lock_guard lock(m_);
  statuses_.insert_or_assign(std::string(id), std::move(status));
}

ProfileStatus ProfileTable::status(std::string_view id) const {
  std::lock_guard lock(m_);
  const auto found = statuses_.find(id);
  return found == statuses_.end() ? ProfileStatus::unknown() : found->second;
}

bool ProfileTable::put_back_if_checking(std::string_view id, ProfileStatus status) {
  std::lock_guard lock(m_);
  const auto found = statuses_.find(id);
  // If a second check has already stored its answer, the state is no longer checking and that
  // answer stays.
  if (found == statuses_.end() || found->second.state() != records::ProfileState::checking) return false;
  found->second = std::move(status);
  return true;
}

}  // namespace vellicor::supervisor
