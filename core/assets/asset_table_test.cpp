#include "core/assets/asset_table.h"

#include <gtest/gtest.h>

namespace vellicor::assets {
namespace {

TEST(PerfectHash, GivesEveryKeyItsOwnSlot) {
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".woff2");
  const PerfectHash hash = build_perfect_hash(keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(hash.slots[asset_hash(hash.seed, keys[i]) % hash.slots.size()], static_cast<std::int32_t>(i));
  }
}

TEST(FindAsset, OnlyTheExactKeyAndNothingInAnEmptyOrBrokenTable) {
  const std::string keys[] = {"/index.html", "/a.js"};
  const AssetEntry entries[] = {{keys[0], "x", 1}, {keys[1], "y", 1}};
  const PerfectHash hash = build_perfect_hash(keys);
  const AssetTable table{entries, hash.slots, hash.seed, {}};
  EXPECT_EQ(find_asset(table, "/a.js"), &entries[1]);
  EXPECT_EQ(find_asset(table, "/index.html"), &entries[0]);
  for (std::string_view other : {"", "/a.j", "/A.js", "/index.html/"}) EXPECT_EQ(find_asset(table, other), nullptr);
  EXPECT_EQ(find_asset(AssetTable{}, "/a.js"), nullptr);
  // A slot naming an entry past the end reads as absent.
  std::vector<std::int32_t> bad(hash.slots.size(), 7);
  EXPECT_EQ(find_asset(AssetTable{entries, bad, hash.seed, {}}, "/a.js"), nullptr);
}

}  // namespace
}  // namespace vellicor::assets
