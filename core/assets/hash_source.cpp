#include "core/assets/hash_source.h"

#include <sodium.h>

namespace vellicor::assets {

// Written against libsodium itself rather than the base64 of core/base: the asset embedder links
// this library alone, so that changes elsewhere in the core never re-embed the page.
std::string sha256_hash_source(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(text) + "'";
}

}  // namespace vellicor::assets
