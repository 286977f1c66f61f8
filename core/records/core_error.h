#pragma once
// `CoreError`: the error of the session core's operations. Only its text reaches the user.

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
    other,      // a lower error (file system, git, brain, adapter), shown with its own text only
  };

  static CoreError not_found(std::string message) { return {Kind::not_found, std::move(message)}; }
  static CoreError invalid(std::string message) { return {Kind::invalid, std::move(message)}; }
  // Wraps a lower error by its display text.
  static CoreError other(std::string wrapped_text) { return {Kind::other, std::move(wrapped_text)}; }
  // Wraps a file-system error: the system's text, e.g. "No such file or directory".
  static CoreError other(const std::error_code& error);

  Kind kind() const { return kind_; }
  // The display text: what the commands return as their error string.
  const std::string& text() const { return text_; }

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace vellicor::records
