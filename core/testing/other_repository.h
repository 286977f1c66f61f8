#pragma once
// Part of the test kit (see kit.h), for tests of what this program does when its own environment
// names a repository of the user's, as a shell with a bare dotfiles repository or a git hook leaves
// it:
//
//   OtherRepository other(dir / "dotfiles");  a repository with a README committed and a change to it
//                                             staged (made with the git on PATH; throws on failure)
//   auto before = other.contents();           its files and its git folder (refs, index, config,
//                                             HEAD, objects), byte for byte
//   other.changed_since(before)               the paths added, removed or changed since then
//   ScopedEnvs env(other.env({"GIT_DIR"}));   names it in this process's environment until `env` goes
//   git_local_env_vars()                      the names the installed git lists as locating a
//                                             repository (`git rev-parse --local-env-vars`)
//   ValuesIn(kRepositoryNamings), naming_test_name
//                                             the usual ways a start names a repository, as the
//                                             parameters of a test and their names
//
// Run git of the test's own (run_program) only while no ScopedEnvs names the repository.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/testing/kit.h"

namespace vellicor::testing {

class OtherRepository {
 public:
  explicit OtherRepository(std::filesystem::path dir);

  const std::filesystem::path& dir() const { return dir_; }
  std::map<std::string, std::string> contents() const { return tree_contents(dir_); }
  std::vector<std::string> changed_since(const std::map<std::string, std::string>& before) const;

  // A value for each of `names`: what points git at this repository where the name says what to
  // point at (GIT_DIR its git folder, GIT_WORK_TREE its folder, GIT_INDEX_FILE its index, ...),
  // else a value of the kind git takes.
  std::vector<std::pair<std::string, std::string>> env(const std::vector<std::string>& names) const;

 private:
  std::filesystem::path dir_;
};

std::vector<std::string> git_local_env_vars();

// A shell working on bare dotfiles (GIT_DIR, with GIT_WORK_TREE or without), a git hook (GIT_DIR and
// GIT_INDEX_FILE).
inline const std::vector<std::vector<std::string>> kRepositoryNamings = {
    {"GIT_DIR"}, {"GIT_DIR", "GIT_WORK_TREE"}, {"GIT_DIR", "GIT_INDEX_FILE"}};

// "GIT_DIR_GIT_INDEX_FILE" for {"GIT_DIR", "GIT_INDEX_FILE"}.
std::string naming_test_name(const std::vector<std::string>& variables);

// Several ScopedEnv at once, each set until this goes.
class ScopedEnvs {
 public:
  explicit ScopedEnvs(const std::vector<std::pair<std::string, std::string>>& values);

 private:
  std::vector<std::unique_ptr<ScopedEnv>> set_;
};

}  // namespace vellicor::testing
