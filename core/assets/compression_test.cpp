/*
 * Round-trips empty, short and 5000-byte inputs, then decodes with wrong sizes and a bad stream.
 */
#include "core/assets/compression.h"

#include <gtest/gtest.h>

namespace vellicor::assets {
namespace {

TEST(AssetCompression, RoundTripAndWrongSizesOrBytesAreCorrupt) {
  std::string bytes;
  // 7 is coprime to 256, so each run of 256 bytes holds every byte value, zero included.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 256);
  for (const std::string& original : {std::string(), std::string("console.log(1)"), bytes}) {
    const std::string blob = compress_asset(original).value();
    EXPECT_EQ(decompress_asset({"/k", blob, original.size()}).value(), original);
    EXPECT_EQ(decompress_asset({"/k", blob, original.size() + 1}).error(), AssetError::corrupt);
    // For empty input, size() - 1 would wrap around.
    if (!original.empty()) {
      EXPECT_EQ(decompress_asset({"/k", blob, original.size() - 1}).error(), AssetError::corrupt);
    }
  }
  EXPECT_EQ(decompress_asset({"/k", "not brotli at all", 100}).error(), AssetError::corrupt);
}

}  // namespace
}  // namespace vellicor::assets
