// Sign-in profiles of the supervisor: creation and sign-in state.

#include "core/base/text.h"
#include "core/profiles/profile_dirs.h"
#include "core/records/store.h"
#include "core/supervisor/supervisor.h"

namespace vellicor {

CoreResult<LoginProfile> Supervisor::add_profile(std::string_view provider, std::string_view label) {
  if (auto found = adapter(provider); !found) return std::unexpected(found.error());
  LoginProfile profile = new_login_profile(data_dir_ / "profiles", std::string(provider), std::string(trim(label)));
  if (auto prepared = prepare_profile_dir(profile); !prepared) return std::unexpected(CoreError::other(prepared.error()));

  std::lock_guard lock(profiles_mutex_);
  for (const auto& existing : profiles_) {
    // A fresh suffix colliding with a stored profile is astronomically unlikely; never reuse an id.
    if (existing.id == profile.id) return std::unexpected(CoreError::invalid("profile " + profile.id + " already exists"));
  }
  profiles_.push_back(profile);
  if (auto written = write_json_pretty(ProfileStore{profiles_}, data_dir_ / "profiles.json"); !written) {
    // Keep memory and file in step: the profile was not stored, so it is not added.
    profiles_.pop_back();
    return std::unexpected(CoreError::other(written.error()));
  }
  return profile;
}

asio::awaitable<CoreResult<ProfileStatus>> Supervisor::check_profile(std::string id) {
  auto found = profile(id);
  if (!found) co_return std::unexpected(found.error());
  set_profile_status(id, ProfileStatus::checking());
  auto provider = adapter(found->provider);
  if (!provider) co_return std::unexpected(provider.error());
  ProfileStatus status = co_await (*provider)->check_status(*found);
  set_profile_status(id, status);
  co_return status;
}

void Supervisor::set_profile_status(std::string_view id, ProfileStatus status) {
  {
    std::lock_guard lock(profile_status_mutex_);
    profile_status_.insert_or_assign(std::string(id), status);
  }
  send_event(events_, SupervisorEvent::Profile{std::string(id), std::move(status)});
}

}  // namespace vellicor
