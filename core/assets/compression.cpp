/*
 * Wraps brotli's one-shot calls, which write into a buffer allocated beforehand. Compression sizes
 * it by brotli's upper bound and trims it afterwards; decompression sizes it by the entry's
 * recorded length.
 */
#include "core/assets/compression.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>

namespace vellicor::assets {

std::expected<std::string, AssetError> compress_asset(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::unexpected(AssetError::corrupt);
  }
  out.resize(size);
  return out;
}

std::expected<std::string, AssetError> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  std::size_t decoded = out.size();
  const auto result =
      BrotliDecoderDecompress(entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
                              &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  // Success alone is not enough: a stream shorter than entry.size also decodes successfully,
  // leaving decoded below it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::unexpected(AssetError::corrupt);
  return out;
}

}  // namespace vellicor::assets
