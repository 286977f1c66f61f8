#include "core/supervisor/data_layout.h"

#include "core/git/names.h"

namespace vellicor::supervisor {

using git::slug;

namespace fs = std::filesystem;

fs::path DataLayout::session_dir(std::string_view session_id) const {
  return root_ / "sessions" / std::string(session_id);
}

fs::path DataLayout::conversation_marker(std::string_view session_id) const {
  return session_dir(session_id) / "had-conversation";
}

std::expected<fs::path, std::string> DataLayout::worktree(std::string_view project_id, std::string_view session_name,
                                                          std::string_view session_id) const {
  if (slug(project_id) != project_id) {
    return std::unexpected("project id \"" + std::string(project_id) + "\" cannot name a worktree folder");
  }
  return root_ / "worktrees" / std::string(project_id) /
         (slug(session_name) + "-" + std::string(session_id.substr(0, 6)));
}

}  // namespace vellicor::supervisor
