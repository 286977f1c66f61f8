#pragma once
// Checks minisign signatures: Ed25519 over the data itself ("Ed", the older form) or over its
// BLAKE2b-512 hash ("ED"), and a second Ed25519 signature over the first one plus the trusted comment.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vellicor::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the base64 of a whole public-key file (the form of the build setting), the key file itself,
// or its key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// `signature_file` is the text of a signature file as the signing tool writes it (four lines).
// Succeeds only when the key id matches, the data's signature holds and the trusted comment's
// signature holds; gives the trusted comment, whose content is the caller's to check.
std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                                        std::string_view data);

}  // namespace vellicor::update
