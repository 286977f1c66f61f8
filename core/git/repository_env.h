#pragma once
// The variables through which an environment tells git which repository to work on, over the
// folder it runs in: its git folder, work tree, index, object store, the configuration given on a
// command line and the like, as `git rev-parse --local-env-vars` lists them. A shell that keeps its
// dotfiles in a bare repository exports GIT_DIR, and a git hook runs with GIT_DIR and
// GIT_INDEX_FILE; started from either, this program would otherwise hand them on, and
// `git -C <project>` would work on that other repository instead.
//
// None of them reaches a git run of ours (`run_git`), nor a program started in a project's or a
// worktree's folder: agents, their terminals and a project's shell. Git's other variables (its
// global configuration file, GIT_CEILING_DIRECTORIES, an author's identity) are the user's
// settings and pass on.

#include <string>
#include <vector>

#include "core/os/environment.h"

namespace vellicor::git {

// The names in git's own order (git 2.39's list; later versions list fewer).
const std::vector<std::string>& repository_env_names();

// Drops every variable of `repository_env_names` from `env`; the rest stays as it was.
void remove_repository_env(os::Environment& env);

}  // namespace vellicor::git
