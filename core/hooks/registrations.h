#pragma once
// Who may call the hook server: one registration per session, replaced by the next agent start.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/approval.h"

namespace vellicor::hooks {

struct HookSession {
  std::string token;  // the hook token of this agent start
  records::Requester requester;

  bool operator==(const HookSession&) const = default;
};

// Shared by the server and every request thread. Each call takes the lock only to insert, remove
// or copy one entry.
class HookRegistrations {
 public:
  void put(std::string session_id, HookSession session);
  void remove(std::string_view session_id);
  // Removes it only while it still holds `token`, so the end of one agent start never removes the
  // registration of a later one.
  void remove_if_token(std::string_view session_id, std::string_view token);
  std::optional<HookSession> find(std::string_view session_id) const;

 private:
  mutable std::mutex m_;
  std::map<std::string, HookSession, std::less<>> sessions_;
};

}  // namespace vellicor::hooks
