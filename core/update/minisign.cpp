/*
 * Turns a minisign public key into its id and key bytes, then checks a signature file against that
 * key and the package data. Both halves work on fixed binary layouts inside base64 lines, and
 * compare sizes before they copy at offsets. Verification goes from format to key id to data
 * signature to comment signature, and the comment is returned only after the last of these holds.
 */
#include "core/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/base64.h"
#include "core/base/lines.h"

namespace vellicor::update {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // Written most significant byte first, as the signing tool prints key ids.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The id is stored least significant byte first, so walking it backwards prints bytes 01 02 … 08
  // as "0807…01".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kDigits[*it >> 4];
    out += kDigits[*it & 0xf];
  }
  return out;
}

// sodium_init gives 1 when the library is already running, which is as good as 0; only a negative
// result is a failure. That allows a call on each verification.
bool init_sodium() { return sodium_init() >= 0; }

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  std::string file(text);
  // The key line holds 42 bytes, and 42 / 3 * 4 = 56 characters. A whole file of 113 bytes becomes
  // 152 characters, so the length tells the two one-line forms apart.
  if (file.find('\n') == std::string::npos && file.size() != 56) {
    // One line that is not the key line itself: the base64 of the whole key file.
    auto decoded = base64_decode(file);
    if (!decoded) return std::unexpected("the update public key is not valid base64");
    file = std::move(*decoded);
  }
  const std::vector<std::string> lines = text_lines(file);
  std::string_view key_line;
  for (std::string_view line : lines) {
    if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
    key_line = line;
    break;
  }
  // The 42 bytes are the algorithm "Ed" (2), the key id (8) and the key (32). When no key line was
  // found, `key_line` is still empty and fails the size test here.
  auto raw = base64_decode(key_line);
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected("the update public key is not a minisign public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                                                        std::string_view data) {
  if (!init_sodium()) return std::unexpected("the signature library could not start");
  const std::vector<std::string> lines = text_lines(signature_file);
  // The count is tested first, because the lines are then read by index up to lines[3]. Lines
  // after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  auto global_sig = base64_decode(lines[3]);
  // The first signature line is 2 + 8 + 64 = 74 bytes: algorithm, key id, signature. These exact
  // sizes are what keep the copies and pointers below within their buffers.
  if (!sig || sig->size() != 74 || !global_sig || global_sig->size() != crypto_sign_BYTES) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return std::unexpected("the signature uses an unknown algorithm");

  std::array<std::uint8_t, 8> key_id{};
  std::memcpy(key_id.data(), sig->data() + 2, 8);
  // Neither signature covers the id, so a match proves nothing by itself; it gives a clearer error
  // for the wrong key, and the signature check still decides.
  if (key_id != key.key_id) {
    return std::unexpected("the signature was made with key " + hex_id(key_id) + ", not with the update key " +
                           hex_id(key.key_id));
  }
  // Points into `sig`, which must stay alive and unchanged until the check is done.
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int checked;
  if (prehashed) {
    // The hash must be the full 64 bytes and made without a key, since those exact bytes are what
    // was signed.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    checked = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                          key.key.data());
  }
  if (checked != 0) return std::unexpected("the signature does not match the package");

  // The trusted comment is covered by the second signature, over the first one followed by the comment.
  const std::string_view comment = std::string_view(lines[2]).substr(kTrustedPrefix.size());
  // Rebuilds the signed bytes: the 64 signature bytes, without algorithm or id, then the comment
  // without its prefix. For "release 0.2.1" that is 64 + 13 = 77 bytes. This ties the comment to
  // this one data signature, so it can't be moved to another.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global_sig->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not match");
  }
  // `comment` is a view into `lines`, which ends with this function, so the caller gets a copy.
  return std::string(comment);
}

}  // namespace vellicor::update
