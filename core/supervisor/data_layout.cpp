/*
 * Builds the paths of sessions and worktrees from ids and names, and clears old scratch checkouts.
 * Only the clearing touches the disk; the path methods answer whether or not anything exists
 * there.
 */
#include "core/supervisor/data_layout.h"

#include <algorithm>
#include <system_error>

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
  // An id that slug would alter is refused rather than quietly mapped to a folder that another
  // project's id could also give.
  if (slug(project_id) != project_id) {
    return std::unexpected("project id \"" + std::string(project_id) + "\" cannot name a worktree folder");
  }
  return root_ / "worktrees" / std::string(project_id) /
         (slug(session_name) + "-" + std::string(session_id.substr(0, 6)));
}

namespace {

// ".<name>.checkout-" and the six letters or digits that mkdtemp puts in.
bool is_left_checkout(std::string_view name) {
  constexpr std::string_view kMark = ".checkout-";
  // At least 18 characters: the dot, one for the name, ten for the mark and six for the suffix.
  // This also keeps the offsets below from wrapping under zero.
  if (name.size() < 1 + 1 + kMark.size() + 6 || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - 6);
  if (name.substr(name.size() - 6 - kMark.size(), kMark.size()) != kMark) return false;
  return std::ranges::all_of(
      suffix, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

void DataLayout::clear_left_checkouts() const {
  std::error_code ec;
  // If the folder cannot be opened, the iterator starts at its end and nothing is cleared.
  for (const auto& project : fs::directory_iterator(worktrees_dir(), ec)) {
    std::error_code looking;
    // is_directory follows links, so the separate link test keeps the clearing from walking into a
    // folder elsewhere.
    if (!project.is_directory(looking) || project.is_symlink(looking)) continue;
    for (const auto& entry : fs::directory_iterator(project.path(), looking)) {
      std::error_code removing;
      if (is_left_checkout(entry.path().filename().string()) && entry.is_directory(removing) &&
          !entry.is_symlink(removing)) {
        fs::remove_all(entry.path(), removing);
      }
    }
  }
}

}  // namespace vellicor::supervisor
