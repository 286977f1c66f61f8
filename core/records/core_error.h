#pragma once
// `CoreError`: the error of the session core's operations. Only its message reaches the user.

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace vellicor::records {

class CoreError {
 public:
  enum class Kind : std::uint8_t {
    not_found,  // e.g. "profile {} not found", "provider {} is not available"
    invalid,    // e.g. "that sign-in profile belongs to another provider"
    other,      // a lower error (file system, git, brain, adapter), shown with its own message only
  };

  static CoreError not_found(std::string message) { return {Kind::not_found, std::move(message)}; }
  static CoreError invalid(std::string message) { return {Kind::invalid, std::move(message)}; }
  // Wraps a lower error by its message.
  static CoreError other(std::string wrapped_message) { return {Kind::other, std::move(wrapped_message)}; }
  // Wraps a file-system error: the system's text, e.g. "No such file or directory".
  static CoreError other(const std::error_code& error);

  Kind kind() const { return kind_; }
  // What the user sees: what the commands return as their error string.
  const std::string& message() const { return message_; }

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace vellicor::records
