#pragma once
// The error of every brain operation. Its message is the text the user sees.

#include <cstdint>
#include <expected>
#include <string>

namespace vellicor::brain {

class BrainError {
 public:
  enum class Kind {
    db,
    task_not_found,
    already_claimed,
    not_open,
    not_owner,
    handoff_not_found,
    project_not_found,
    invalid,
  };

  // "database error: {}" with the database library's message.
  static BrainError db(std::string library_message);
  // "task {} not found"
  static BrainError task_not_found(std::int64_t task);
  // "task {} is already claimed by {}"
  static BrainError already_claimed(std::int64_t task, const std::string& by);
  // "task {} is {}, not open"
  static BrainError not_open(std::int64_t task, const std::string& status);
  // "task {} is claimed by {}, not by you"
  static BrainError not_owner(std::int64_t task, const std::string& owner);
  // "handoff {} not found"
  static BrainError handoff_not_found(std::int64_t handoff);
  // "project {} not found"
  static BrainError project_not_found(const std::string& project);
  // "invalid input: {}"
  static BrainError invalid(const std::string& what);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  bool operator==(const BrainError&) const = default;

 private:
  BrainError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

template <typename T>
using BrainResult = std::expected<T, BrainError>;

}  // namespace vellicor::brain
