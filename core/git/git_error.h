#pragma once
// The error of every git operation; its message is what the user sees.

#include <string>
#include <variant>

namespace vellicor::git {

class GitError {
 public:
  // git could not be started, or preparing a folder or file for it failed.
  struct Spawn {
    std::string message;  // the operating system's own text
  };
  // git ran and failed (or an operation refused on its own).
  struct Failed {
    std::string args;    // the git arguments joined by one space, without "-C <dir>"
    std::string stderr;  // git's standard error, decoded lossily and trimmed
  };

  static GitError spawn(std::string message) { return GitError(Spawn{std::move(message)}); }
  static GitError failed(std::string args, std::string stderr_text) {
    return GitError(Failed{std::move(args), std::move(stderr_text)});
  }

  bool is_spawn() const { return std::holds_alternative<Spawn>(value_); }
  const std::variant<Spawn, Failed>& value() const { return value_; }

  // "git could not be started: {}" or "git {} failed: {}".
  std::string message() const;

 private:
  explicit GitError(std::variant<Spawn, Failed> value) : value_(std::move(value)) {}
  std::variant<Spawn, Failed> value_;
};

}  // namespace vellicor::git
