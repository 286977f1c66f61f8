/*
 * Reads session specs from JSON, writes specs and live records, names statuses and checks ids.
 * Reading takes the required texts first, then the two optional members, and stops at the first
 * fault. The record's JSON starts as the spec's object and gains the live fields at the same
 * level, so the two must not share a key.
 */
#include "core/records/session.h"

#include "core/base/try.h"
#include "core/records/json_read.h"

namespace vellicor::records {

using detail::bool_or;
using detail::not_an_object;
using detail::optional_string;
using detail::required_string;

std::string_view name_of(SessionStatus status) {
  switch (status) {
    case SessionStatus::stopped: return "stopped";
    case SessionStatus::starting: return "starting";
    case SessionStatus::running: return "running";
    case SessionStatus::idle: return "idle";
    case SessionStatus::sign_in_required: return "sign_in_required";
    case SessionStatus::unsupported: return "unsupported";
    case SessionStatus::exited: return "exited";
    case SessionStatus::failed: return "failed";
  }
  // Reached only by a value outside the enumerators.
  return "stopped";
}

bool is_valid_session_id(std::string_view id) {
  // The limit counts bytes, which equals characters for the ids that pass.
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    // Neither a dot nor a slash is accepted, so "..", "../etc" and "a/b" all fail. Bytes of
    // non-ASCII letters fall outside these ranges whether char is signed or not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::expected<SessionSpec, std::string> session_spec_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(not_an_object("a session"));
  SessionSpec spec;
  const std::pair<std::string_view, std::string*> texts[] = {{"id", &spec.id},
                                                             {"name", &spec.name},
                                                             {"provider", &spec.provider},
                                                             {"project_id", &spec.project_id},
                                                             {"profile_id", &spec.profile_id},
                                                             {"branch", &spec.branch}};
  // Table order decides the message: an object with only "name" is refused for its missing "id",
  // though four other texts are missing too.
  for (const auto& [key, field] : texts) {
    auto text = VELLICOR_TRY(required_string(value, key));
    *field = std::move(text);
  }
  auto use_worktree = VELLICOR_TRY(bool_or(value, "use_worktree", true));
  spec.use_worktree = use_worktree;
  auto prompt = VELLICOR_TRY(optional_string(value, "initial_prompt"));
  spec.initial_prompt = std::move(prompt);
  return spec;
}

namespace {

template <typename J>
J spec_json(const SessionSpec& spec) {
  J j = J::object();
  j["id"] = spec.id;
  j["name"] = spec.name;
  j["provider"] = spec.provider;
  j["project_id"] = spec.project_id;
  j["profile_id"] = spec.profile_id;
  j["branch"] = spec.branch;
  j["use_worktree"] = spec.use_worktree;
  // Both sides need the type J for the conditional; the key is written even without a prompt.
  j["initial_prompt"] = spec.initial_prompt ? J(*spec.initial_prompt) : J(nullptr);
  return j;
}

}  // namespace

OrderedJson to_ordered_json(const SessionSpec& spec) { return spec_json<OrderedJson>(spec); }

Json to_json(const SessionRecord& record) {
  // The generic type sorts its keys, so adding the live fields after the spec's still gives one
  // sorted object.
  Json j = spec_json<Json>(record.spec);
  j["status"] = name_of(record.status);
  j["detail"] = record.detail ? Json(*record.detail) : Json(nullptr);
  // Paths are written as plain text, and null stands for a session without a folder yet.
  j["cwd"] = record.cwd ? Json(record.cwd->string()) : Json(nullptr);
  j["pid"] = record.pid ? Json(*record.pid) : Json(nullptr);
  j["fake"] = record.fake;
  return j;
}

}  // namespace vellicor::records
