#pragma once
// A ByteStream over fixed input bytes that collects what is written. Reads hand out at most
// `chunk` bytes at a time so that tests and the fuzzer also exercise split reads.

#include <algorithm>
#include <cstring>
#include <string>

#include "core/hooks/byte_stream.h"

namespace vellicor::hooks {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::string input, std::size_t chunk = 4096) : input_(std::move(input)), chunk_(chunk) {}

  std::expected<std::size_t, StreamError> read_some(std::span<char> out) override {
    const std::size_t n = std::min({out.size(), input_.size() - pos_, std::max<std::size_t>(chunk_, 1)});
    if (n > 0) std::memcpy(out.data(), input_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  bool write_all(std::string_view bytes) override {
    written_.append(bytes);
    return true;
  }

  const std::string& written() const { return written_; }
  std::size_t consumed() const { return pos_; }

 private:
  std::string input_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::string written_;
};

}  // namespace vellicor::hooks
