/*
 * Builds a small git repository on disk that stands for one of the user's, and tells whether
 * anything in it was touched. The constructor leaves one commit and a staged edit; a test takes
 * contents() as its snapshot, runs what it tests, and hands the snapshot to changed_since(). env()
 * turns variable names, such as those git_local_env_vars() gets from git, into name and value
 * pairs, and ScopedEnvs keeps such pairs set while it lives.
 */
#include "core/testing/other_repository.h"

#include <sstream>
#include <stdexcept>

namespace vellicor::testing {

namespace fs = std::filesystem;

OtherRepository::OtherRepository(fs::path dir) : dir_(std::move(dir)) {
  const std::string at = dir_.string();
  // Given with -c, the identity holds for one command: the commit works where git has no user
  // configured, and the repository's own config stays without it.
  const std::vector<std::string> identity = {"-c", "user.name=Someone", "-c", "user.email=someone@example.com"};
  fs::create_directories(dir_);
  run_or_throw({"git", "-C", at, "init", "-q", "-b", "main"});
  write_file(dir_ / "README.md", "# Dotfiles\n");
  run_or_throw({"git", "-C", at, "add", "README.md"});
  std::vector<std::string> commit = {"git", "-C", at};
  commit.insert(commit.end(), identity.begin(), identity.end());
  commit.insert(commit.end(), {"commit", "-q", "-m", "Dotfiles"});
  run_or_throw(commit);
  // Leaves the index different from HEAD, so code that resets or rewrites this index by mistake
  // causes a change that changed_since() reports.
  write_file(dir_ / "README.md", "# Dotfiles\n\nA change of the user's, staged.\n");
  run_or_throw({"git", "-C", at, "add", "README.md"});
}

// Two passes over sorted maps: the first finds what is gone or differs, the second what is new.
// From {a: 1, b: 2} to {b: 3, c: 4} the result is "a (gone)", "b", "c (new)"; an empty result
// means the same paths with the same bytes.
std::vector<std::string> OtherRepository::changed_since(const std::map<std::string, std::string>& before) const {
  const std::map<std::string, std::string> now = contents();
  std::vector<std::string> changed;
  for (const auto& [path, bytes] : before) {
    const auto found = now.find(path);
    if (found == now.end()) {
      changed.push_back(path + " (gone)");
    } else if (found->second != bytes) {
      changed.push_back(path);
    }
  }
  for (const auto& [path, bytes] : now) {
    if (!before.contains(path)) changed.push_back(path + " (new)");
  }
  return changed;
}

std::vector<std::pair<std::string, std::string>> OtherRepository::env(const std::vector<std::string>& names) const {
  const fs::path git_dir = dir_ / ".git";
  const std::map<std::string, std::string> known = {
      {"GIT_DIR", git_dir.string()},
      {"GIT_COMMON_DIR", git_dir.string()},
      {"GIT_WORK_TREE", dir_.string()},
      {"GIT_INDEX_FILE", (git_dir / "index").string()},
      {"GIT_OBJECT_DIRECTORY", (git_dir / "objects").string()},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", (git_dir / "objects").string()},
      {"GIT_CONFIG", (git_dir / "config").string()},
      {"GIT_GRAFT_FILE", (git_dir / "info" / "grafts").string()},
      {"GIT_SHALLOW_FILE", (git_dir / "shallow").string()},
      {"GIT_CONFIG_PARAMETERS", "'user.name'='Someone Else'"},
      {"GIT_CONFIG_COUNT", "0"},
      {"GIT_REPLACE_REF_BASE", "refs/replace/"},
      {"GIT_PREFIX", "sub/"},
      {"GIT_INTERNAL_SUPER_PREFIX", "sub/"},
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& name : names) {
    const auto found = known.find(name);
    // A name outside the table, such as GIT_NO_REPLACE_OBJECTS, gets "1", which git reads as a
    // switch turned on.
    out.emplace_back(name, found == known.end() ? "1" : found->second);
  }
  return out;
}

std::vector<std::string> git_local_env_vars() {
  const ProgramRun run = run_program({"git", "rev-parse", "--local-env-vars"});
  if (run.exit_code != 0) throw std::runtime_error("git rev-parse --local-env-vars failed: " + run.output);
  std::vector<std::string> names;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::string naming_test_name(const std::vector<std::string>& variables) {
  std::string name;
  // Joined with "_" because GoogleTest takes only letters, digits and underscores in a parameter's
  // name.
  for (const auto& variable : variables) name += (name.empty() ? "" : "_") + variable;
  return name;
}

ScopedEnvs::ScopedEnvs(const std::vector<std::pair<std::string, std::string>>& values) {
  // Held through pointers, so a growing vector moves the pointers and leaves each ScopedEnv where
  // it was made.
  for (const auto& [name, value] : values) set_.push_back(std::make_unique<ScopedEnv>(name, value));
}

}  // namespace vellicor::testing
