// Sign-in profiles of the supervisor: creation and sign-in state.

#include "core/base/text.h"
#include "core/base/try.h"
#include "core/profiles/profile_dirs.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::supervisor {

using profiles::new_login_profile;
using profiles::prepare_profile_dir;
using records::CoreError;
using records::LoginProfile;
using records::ProfileStatus;
using records::SupervisorEvent;

// The order limits what a failure leaves behind: an unknown provider is refused before a directory
// is prepared, and a directory that cannot be prepared leaves the profile out of the table.
CoreResult<LoginProfile> Supervisor::add_profile(std::string_view provider, std::string_view label) {
  VELLICOR_TRY(adapter(provider));
  LoginProfile profile = new_login_profile(layout_.profiles_dir(), std::string(provider), std::string(trim(label)));
  if (auto prepared = prepare_profile_dir(profile); !prepared)
    return std::unexpected(CoreError::other(prepared.error()));
  VELLICOR_TRY(profiles_.add(profile));
  return profile;
}

asio::awaitable<CoreResult<ProfileStatus>> Supervisor::check_profile(std::string id) {
  auto found = VELLICOR_CO_TRY(profile(id));
  set_profile_status(id, ProfileStatus::checking());
  auto provider = VELLICOR_CO_TRY(adapter(found.provider));
  // The table's lock is not held during this wait, so other callers read checking until the
  // adapter answers.
  ProfileStatus status = co_await provider->check_status(found);
  set_profile_status(id, status);
  co_return status;
}

void Supervisor::set_profile_status(std::string_view id, ProfileStatus status) {
  // The table is updated before the event goes out, so a listener that reads the state on the
  // event finds the new one. It gets a copy because the event takes the original.
  profiles_.set_status(id, status);
  send_event(events_, SupervisorEvent::Profile{std::string(id), std::move(status)});
}

}  // namespace vellicor::supervisor
