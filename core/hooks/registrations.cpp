/*
 * Keeps the current token and requester of each session in a map guarded by one mutex.
 */
#include "core/hooks/registrations.h"

namespace vellicor::hooks {

void HookRegistrations::put(std::string session_id, HookSession session) {
  std::lock_guard lock(m_);
  // Overwrites an earlier entry, after which remove_if_token with the old token does nothing.
  sessions_.insert_or_assign(std::move(session_id), std::move(session));
}

void HookRegistrations::remove(std::string_view session_id) {
  std::lock_guard lock(m_);
  if (const auto it = sessions_.find(session_id); it != sessions_.end()) sessions_.erase(it);
}

void HookRegistrations::remove_if_token(std::string_view session_id, std::string_view token) {
  std::lock_guard lock(m_);
  if (const auto it = sessions_.find(session_id); it != sessions_.end() && it->second.token == token)
    sessions_.erase(it);
}

std::optional<HookSession> HookRegistrations::find(std::string_view session_id) const {
  std::lock_guard lock(m_);
  const auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  // The copy is made while the lock is held, so later changes to the map cannot affect it.
  return it->second;
}

}  // namespace vellicor::hooks
