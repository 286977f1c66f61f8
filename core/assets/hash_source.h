#pragma once
// The content security policy's hash-source of a script: "'sha256-<base64 of its SHA-256>'".

#include <string>
#include <string_view>

namespace vellicor::assets {

std::string sha256_hash_source(std::string_view script);

}  // namespace vellicor::assets
