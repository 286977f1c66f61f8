/*
 * Unpacks a gzip stream into buffers the caller hands in, one `read` at a time. The zlib state
 * stays in `stream_` between calls, so each read goes on where the last stopped, and a read after
 * the end gives 0.
 */
#include "core/update/gunzip_stream.h"

namespace vellicor::update {

GunzipStream::GunzipStream(std::string_view gzip, std::size_t max_bytes) : max_bytes_(max_bytes) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream_.avail_in = static_cast<uInt>(gzip.size());
  // A constructor has no result to give, so a failed set-up is kept for `read` to report and for
  // the destructor to skip `inflateEnd`.
  started_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GunzipStream::~GunzipStream() {
  if (started_) inflateEnd(&stream_);
}

std::expected<std::size_t, std::string> GunzipStream::read(std::span<char> out) {
  if (!started_) return std::unexpected("the package could not be read");
  std::size_t filled = 0;
  while (filled < out.size() && !ended_) {
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
    stream_.avail_out = static_cast<uInt>(out.size() - filled);
    const int status = inflate(&stream_, Z_NO_FLUSH);
    const std::size_t produced = out.size() - filled - stream_.avail_out;
    filled += produced;
    total_ += produced;
    // Counts over all reads: exactly `max_bytes` passes, one more fails.
    if (total_ > max_bytes_) {
      return std::unexpected("the package unpacks to more than " + std::to_string(max_bytes_) + " bytes");
    }
    if (status == Z_STREAM_END) {
      ended_ = true;
    } else if ((status == Z_OK || status == Z_BUF_ERROR) && stream_.avail_in == 0 && stream_.avail_out != 0) {
      // The input is used up while `out` still has room, yet the end of the stream has not come.
      return std::unexpected("the package is cut short");
    } else if (status != Z_OK) {
      return std::unexpected("the package is not a valid gzip stream");
    }
  }
  return filled;
}

}  // namespace vellicor::update
