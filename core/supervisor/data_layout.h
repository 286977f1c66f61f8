#pragma once
// Every file and folder of the data folder, named in one place:
//
//   sessions.json, profiles.json, brain.sqlite
//   profiles/<profile id>/                   a sign-in profile's own configuration
//   sessions/<session id>/                   a session's agent settings and its conversation marker
//   worktrees/<project id>/<slug>-<id6>/     a session's git worktree
//   worktrees/<project id>/.<slug>-<id6>.checkout-XXXXXX/
//                                            what an earlier version's removal check left when it
//                                            was ended part-way; cleared at start

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vellicor::supervisor {

class DataLayout {
 public:
  explicit DataLayout(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path sessions_file() const { return root_ / "sessions.json"; }
  std::filesystem::path profiles_file() const { return root_ / "profiles.json"; }
  std::filesystem::path brain_file() const { return root_ / "brain.sqlite"; }
  std::filesystem::path profiles_dir() const { return root_ / "profiles"; }
  // Locked by the one program that uses the folder (see app/shell/setup/data_folder_claim.h).
  std::filesystem::path instance_lock_file() const { return root_ / "instance.lock"; }

  std::filesystem::path worktrees_dir() const { return root_ / "worktrees"; }

  // `session_id` must be a checked session id (`is_valid_session_id`); every id the session table
  // holds is one.
  std::filesystem::path session_dir(std::string_view session_id) const;
  // The empty file that lets the next agent terminal of the session resume its conversation.
  std::filesystem::path conversation_marker(std::string_view session_id) const;

  // worktrees/<project id>/<slug of the session name>-<first six characters of the session id>.
  // A project id that is not a slug (which is all `add_project` makes) is refused, so an id read
  // from the brain can never name a folder outside worktrees/.
  std::expected<std::filesystem::path, std::string> worktree(std::string_view project_id, std::string_view session_name,
                                                             std::string_view session_id) const;

  // Removes the scratch checkouts an earlier version's worktree removal left beside worktrees when
  // it was ended part-way (no worktree's name begins with a dot). What cannot be removed stays.
  void clear_left_checkouts() const;

 private:
  std::filesystem::path root_;
};

}  // namespace vellicor::supervisor
