/*
 * Turns the JSON of two structured command arguments into records, or into the reason text of a
 * refusal. A session spec is decoded in two passes: the first walks the members, checks their
 * types and fills the record, the second looks for required keys that never came. A decision is
 * matched against two fixed words and one object form, and whatever fails to match ends at a
 * single shared refusal.
 */
#include "app/shell/commands/command_decoding.h"

#include <array>
#include <string_view>

#include "app/shell/commands/command_args.h"
#include "app/shell/wire/text_template.h"

namespace vellicor::shell {

using records::ApprovalDecision;
using records::SessionSpec;

std::expected<SessionSpec, std::string> decode_session_spec(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct SessionSpec"));
  SessionSpec spec;
  // Ties each required key to the field of `spec` it fills. The order matters: the second pass
  // reports the first absent key in it, so an empty object gives "missing field `id`".
  const std::array<std::pair<std::string_view, std::string*>, 6> required = {{{"id", &spec.id},
                                                                              {"name", &spec.name},
                                                                              {"provider", &spec.provider},
                                                                              {"project_id", &spec.project_id},
                                                                              {"profile_id", &spec.profile_id},
                                                                              {"branch", &spec.branch}}};
  // Presence is kept apart from content, so an empty string counts as supplied.
  std::array<bool, 6> seen{};
  // The object's members come in sorted key order.
  for (const auto& [key, member] : value.items()) {
    if (key == "use_worktree") {
      if (!member.is_boolean()) return std::unexpected(invalid_type(member, "a boolean"));
      spec.use_worktree = member.get<bool>();
      continue;
    }
    if (key == "initial_prompt") {
      // Leaves the prompt unset, just as an absent key does; `use_worktree` above has no such
      // exception and refuses null.
      if (member.is_null()) continue;
      if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
      spec.initial_prompt = member.get<std::string>();
      continue;
    }
    for (std::size_t i = 0; i < required.size(); ++i) {
      if (key != required[i].first) continue;
      if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
      *required[i].second = member.get<std::string>();
      seen[i] = true;
    }
  }
  // Runs after the members have passed their type checks, so {"provider": 5} reports the integer
  // and not the missing `id`.
  for (std::size_t i = 0; i < required.size(); ++i) {
    if (!seen[i]) return std::unexpected(fill("missing field `{}`", {required[i].first}));
  }
  return spec;
}

std::expected<ApprovalDecision, std::string> decode_decision(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "approve_once") return ApprovalDecision::approve();
    if (text == "deny") return ApprovalDecision::deny();
  } else if (value.is_object()) {
    // Other members beside `answer` are ignored, and an empty answer is accepted.
    const auto answer = value.find("answer");
    if (answer != value.end() && answer->is_string()) return ApprovalDecision::answer(answer->get<std::string>());
  }
  return std::unexpected(std::string("unknown decision"));
}

}  // namespace vellicor::shell
