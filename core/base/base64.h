#pragma once
// Base64 in the original alphabet with padding.

#include <expected>
#include <string>
#include <string_view>

namespace vellicor {

std::string base64_encode(std::string_view bytes);
// Fails on anything but whole, correctly padded base64 (no spaces, no line breaks).
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace vellicor
