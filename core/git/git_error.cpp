/*
 * Words a GitError for the user by the alternative its variant holds, and joins git arguments with
 * spaces.
 */
#include "core/git/git_error.h"

namespace vellicor::git {

std::string join_args(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    // Tests the text so far, not the position, so leading empty arguments add no space: {"", "a"}
    // gives "a", but {"a", ""} gives "a ".
    if (!out.empty()) out.push_back(' ');
    out += arg;
  }
  return out;
}

std::string GitError::message() const {
  if (const auto* s = std::get_if<Spawn>(&value_)) return "git could not be started: " + s->message;
  if (const auto* c = std::get_if<Cancelled>(&value_)) return "git " + c->args + " was called off";
  if (const auto* t = std::get_if<TimedOut>(&value_)) return "git " + t->args + " did not end in time, so it was ended";
  if (const auto* p = std::get_if<PartlyDone>(&value_)) {
    return "git " + p->args + " failed: " + p->stderr + "; " + p->left;
  }
  // Only Failed is left here; an alternative added to the variant without its own test above would
  // make std::get throw.
  const auto& f = std::get<Failed>(value_);
  return "git " + f.args + " failed: " + f.stderr;
}

}  // namespace vellicor::git
