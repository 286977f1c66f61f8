#pragma once
// The byte stream one hook request is read from and answered on: a socket in the program, memory
// in tests and in the fuzzer.

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

namespace vellicor::hooks {

enum class StreamError { timed_out, failed };

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Up to `out.size()` bytes (at least one unless the peer has closed its side, which gives 0).
  virtual std::expected<std::size_t, StreamError> read_some(std::span<char> out) = 0;

  // Sends every byte; false when that failed (the peer may have gone).
  virtual bool write_all(std::string_view bytes) = 0;
};

}  // namespace vellicor::hooks
