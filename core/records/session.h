#pragma once
// Agent sessions: the stored description (`SessionSpec`), the live status and the live record.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace vellicor::records {

// A session as the user created it; stored in sessions.json.
struct SessionSpec {
  std::string id;
  std::string name;
  std::string provider;    // an adapter name: "claude", "codex", "fake-claude", "fake-codex"
  std::string project_id;  // a brain project
  std::string profile_id;  // a sign-in profile of the same provider
  std::string branch;      // git branch of the session's worktree
  bool use_worktree = true;
  std::optional<std::string> initial_prompt;

  bool operator==(const SessionSpec&) const = default;
};

enum class SessionStatus : std::uint8_t {
  stopped,
  starting,
  running,
  idle,
  sign_in_required,
  unsupported,
  exited,
  failed,
};

// "stopped", "starting", "running", "idle", "sign_in_required", "unsupported", "exited", "failed".
std::string_view name_of(SessionStatus status);

// The live entry of one session.
struct SessionRecord {
  SessionSpec spec;
  SessionStatus status = SessionStatus::stopped;
  std::optional<std::string> detail;         // shown with the status
  std::optional<std::filesystem::path> cwd;  // the agent's working folder, set when a run starts
  std::optional<std::uint32_t> pid;          // the agent's process while it is alive
  bool fake = false;                         // the provider is a simulated one

  bool operator==(const SessionRecord&) const = default;
};

// A session id that may name a folder of the data folder: 1 to 64 of [A-Za-z0-9_-].
bool is_valid_session_id(std::string_view id);

// Reads a spec from a JSON object. The six texts are required ("missing field `id`"); "use_worktree"
// must be a boolean when present (true when absent); "initial_prompt" is a string, null or absent;
// other keys are ignored. The id is not checked here: a new spec may leave it empty.
std::expected<SessionSpec, std::string> session_spec_from_json(const Json& value);

// Field by field, all eight keys in declared order, "initial_prompt" null when absent.
OrderedJson to_ordered_json(const SessionSpec& spec);

// One flat generic object, keys sorted: "branch", "cwd", "detail", "fake", "id", "initial_prompt",
// "name", "pid", "profile_id", "project_id", "provider", "status", "use_worktree"; every key present,
// absent values null.
Json to_json(const SessionRecord& record);

}  // namespace vellicor::records
