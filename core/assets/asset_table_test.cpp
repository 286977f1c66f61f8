/*
 * Checks the perfect-hash builder and the lookup against each other. Both must reduce asset_hash
 * by the same slot count under the same seed, so the first test repeats that arithmetic by hand
 * and the second goes through find_asset.
 */
#include "core/assets/asset_table.h"

#include <gtest/gtest.h>

namespace vellicor::assets {
namespace {

TEST(PerfectHash, GivesEveryKeyItsOwnSlot) {
  std::vector<std::string> numbered;
  for (int i = 0; i < 40; ++i) numbered.push_back("/assets/file-" + std::to_string(i) + ".woff2");
  // A code-split page build: names whose bytes agree in their low bits once pulled FNV's
  // remainders together under every seed.
  const std::vector<std::string> split = {
      "/index.html",
      "/assets/brain-panel-DseXxZHO.js",
      "/assets/collapsible-C0tIMcyE.js",
      "/assets/dialog-Cg0HK0Wm.js",
      "/assets/dialogs-kWtzYU1o.js",
      "/assets/emulator-yiTlyNnI.js",
      "/assets/forms-BLmWLcCM.js",
      "/assets/geist-cyrillic-ext-wght-normal-DjL33-gN.woff2",
      "/assets/geist-cyrillic-wght-normal-BEAKL7Jp.woff2",
      "/assets/geist-latin-ext-wght-normal-DC-KSUi6.woff2",
      "/assets/geist-latin-wght-normal-BgDaEnEv.woff2",
      "/assets/geist-mono-cyrillic-ext-wght-normal-X_5orZeX.woff2",
      "/assets/geist-mono-cyrillic-wght-normal-DiZS0aHC.woff2",
      "/assets/geist-mono-latin-ext-wght-normal-Bwz-egvJ.woff2",
      "/assets/geist-mono-latin-wght-normal-XN7g48iV.woff2",
      "/assets/geist-mono-symbols2-wght-normal-CO5SzqOn.woff2",
      "/assets/geist-mono-vietnamese-wght-normal-DadHysG0.woff2",
      "/assets/geist-vietnamese-wght-normal-6IgcOCM7.woff2",
      "/assets/inbox-DHqt1Yv3.js",
      "/assets/index-CMghvb26.css",
      "/assets/index-T_ef7o1C.js",
      "/assets/input-DOcyF7Yt.js",
      "/assets/launch-CEAibkMK.mp3",
      "/assets/palette-DmEBJDQT.js",
  };
  for (const auto& keys : {numbered, split}) {
    const PerfectHash hash = build_perfect_hash(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Each slot must hold its own key's index, so two keys sharing a slot could not both pass.
      EXPECT_EQ(hash.slots[asset_hash(hash.seed, keys[i]) % hash.slots.size()], static_cast<std::int32_t>(i))
          << keys[i];
    }
  }
}

TEST(FindAsset, OnlyTheExactKeyAndNothingInAnEmptyOrBrokenTable) {
  const std::string keys[] = {"/index.html", "/a.js"};
  const AssetEntry entries[] = {{keys[0], "x", 1}, {keys[1], "y", 1}};
  const PerfectHash hash = build_perfect_hash(keys);
  // The table only views entries and hash.slots, so both must outlive it.
  const AssetTable table{entries, hash.slots, hash.seed, {}};
  // Comparing addresses shows that the lookup returns the entry in place, not a copy.
  EXPECT_EQ(find_asset(table, "/a.js"), &entries[1]);
  EXPECT_EQ(find_asset(table, "/index.html"), &entries[0]);
  // A key outside the set still hashes to some slot; if that slot is taken, only the final key
  // comparison turns it away.
  for (std::string_view other : {"", "/a.j", "/A.js", "/index.html/"}) EXPECT_EQ(find_asset(table, other), nullptr);
  // With no slots the lookup must return before its remainder, which would divide by zero.
  EXPECT_EQ(find_asset(AssetTable{}, "/a.js"), nullptr);
  // A slot naming an entry past the end reads as absent.
  std::vector<std::int32_t> bad(hash.slots.size(), 7);
  // Every slot says 7 while there are two entries, so the bounds check must answer before entries
  // is indexed.
  EXPECT_EQ(find_asset(AssetTable{entries, bad, hash.seed, {}}, "/a.js"), nullptr);
}

}  // namespace
}  // namespace vellicor::assets
