#pragma once
// The error of every git operation; its message is what the user sees.

#include <string>
#include <variant>
#include <vector>

namespace vellicor::git {

// Git arguments as errors name them: joined by one space.
std::string join_args(const std::vector<std::string>& args);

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
  // The run was called off while git ran: git and everything it started were ended.
  struct Cancelled {
    std::string args;  // as in `Failed`
  };
  // The run's time limit passed while git ran: git and everything it started were ended.
  struct TimedOut {
    std::string args;  // as in `Failed`
  };
  // git ran and failed after it had done part of its work, which stays done.
  struct PartlyDone {
    std::string args;    // as in `Failed`
    std::string stderr;  // as in `Failed`
    std::string left;    // what is left, and in what state
  };

  static GitError spawn(std::string message) { return GitError(Spawn{std::move(message)}); }
  static GitError failed(std::string args, std::string stderr_text) {
    return GitError(Failed{std::move(args), std::move(stderr_text)});
  }
  static GitError cancelled(std::string args) { return GitError(Cancelled{std::move(args)}); }
  static GitError timed_out(std::string args) { return GitError(TimedOut{std::move(args)}); }
  static GitError partly_done(std::string args, std::string stderr_text, std::string left) {
    return GitError(PartlyDone{std::move(args), std::move(stderr_text), std::move(left)});
  }

  bool is_spawn() const { return std::holds_alternative<Spawn>(value_); }
  bool is_cancelled() const { return std::holds_alternative<Cancelled>(value_); }
  bool is_timed_out() const { return std::holds_alternative<TimedOut>(value_); }
  bool is_partly_done() const { return std::holds_alternative<PartlyDone>(value_); }
  const std::variant<Spawn, Failed, Cancelled, TimedOut, PartlyDone>& value() const { return value_; }

  // "git could not be started: {}", "git {} failed: {}", "git {} was called off", "git {} did not
  // end in time, so it was ended" or "git {} failed: {}; {}" (what is left last).
  std::string message() const;

 private:
  explicit GitError(std::variant<Spawn, Failed, Cancelled, TimedOut, PartlyDone> value) : value_(std::move(value)) {}
  std::variant<Spawn, Failed, Cancelled, TimedOut, PartlyDone> value_;
};

}  // namespace vellicor::git
