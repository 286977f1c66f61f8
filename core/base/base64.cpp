/*
 * Encodes and decodes through libsodium, using the same padded variant both ways. Both functions
 * size the string by a formula first and trim it to the real length afterwards.
 */
#include "core/base/base64.h"

#include <sodium.h>

namespace vellicor {

std::string base64_encode(std::string_view bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminator
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // Rounded up: 8 characters reserve 9 bytes for at most 6 decoded ones.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Given an end pointer, libsodium may stop at a foreign character and still report success, so
  // the end must also match.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("invalid base64"));
  }
  out.resize(length);
  return out;
}

}  // namespace vellicor
