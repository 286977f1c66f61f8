#pragma once
// The error of an update step: what kind of step failed, and the text the user sees.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace vellicor::update {

class UpdateError {
 public:
  enum class Kind : std::uint8_t {
    not_set_up,  // the build has no endpoint or no public key
    bad_key,     // the public key cannot be read
    fetch,       // the manifest or the package did not arrive (address, network, status, size, time)
    manifest,    // the manifest cannot be read
    signature,   // the package's signature does not hold, or it was signed for another release
    install,     // no installation layout, or the package could not be unpacked into it
    start,       // the new program could not be started
  };

  UpdateError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  // e.g. "the signature does not match the package"
  const std::string& message() const { return message_; }

  bool operator==(const UpdateError&) const = default;

 private:
  Kind kind_;
  std::string message_;
};

template <typename T>
using UpdateResult = std::expected<T, UpdateError>;

}  // namespace vellicor::update
