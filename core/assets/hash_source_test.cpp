#include "core/assets/hash_source.h"

#include <gtest/gtest.h>

namespace vellicor::assets {
namespace {

TEST(HashSource, IsTheBase64OfTheSha256) {
  // SHA-256 of "" and of "abc", as published for the algorithm.
  EXPECT_EQ(sha256_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
}  // namespace vellicor::assets
