/*
 * Keeps one list of variable names and removes each of them from an environment, so what is listed
 * and what is dropped cannot drift apart.
 */
#include "core/git/repository_env.h"

namespace vellicor::git {

const std::vector<std::string>& repository_env_names() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = {
      "GIT_ALTERNATE_OBJECT_DIRECTORIES",
      "GIT_CONFIG",
      "GIT_CONFIG_PARAMETERS",
      "GIT_CONFIG_COUNT",
      "GIT_OBJECT_DIRECTORY",
      "GIT_DIR",
      "GIT_WORK_TREE",
      "GIT_IMPLICIT_WORK_TREE",
      "GIT_GRAFT_FILE",
      "GIT_INDEX_FILE",
      "GIT_NO_REPLACE_OBJECTS",
      "GIT_REPLACE_REF_BASE",
      "GIT_PREFIX",
      "GIT_INTERNAL_SUPER_PREFIX",
      "GIT_SHALLOW_FILE",
      "GIT_COMMON_DIR",
  };
  return names;
}

void remove_repository_env(os::Environment& env) {
  for (const auto& name : repository_env_names()) env.remove(name);
}

}  // namespace vellicor::git
