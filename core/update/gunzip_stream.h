#pragma once
// Inflates a gzip stream held in memory piece by piece, so what it unpacks to never has to fit in
// memory at once. It refuses to give more than a set number of bytes in all.

#include <zlib.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vellicor::update {

class GunzipStream {
 public:
  // `gzip` must outlive the stream.
  GunzipStream(std::string_view gzip, std::size_t max_bytes);
  ~GunzipStream();
  GunzipStream(const GunzipStream&) = delete;
  GunzipStream& operator=(const GunzipStream&) = delete;

  // Fills `out`, or less only where the stream ends; gives the count. A damaged or cut-short stream
  // and one that unpacks to more than `max_bytes` are errors with a text for the user.
  std::expected<std::size_t, std::string> read(std::span<char> out);

 private:
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  std::size_t total_ = 0;
  std::size_t max_bytes_;
};

}  // namespace vellicor::update
