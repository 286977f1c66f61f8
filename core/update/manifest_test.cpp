/*
 * Feeds hand-built JSON text to read_manifest, always with 0.2.0 as the current version, and
 * checks its three outcomes apart: a release, success holding nullopt, and an error text. The
 * helper manifest() supplies valid surroundings, so a case that uses it varies just the version,
 * the notes or the platforms.
 */
#include "core/update/manifest.h"

#include <gtest/gtest.h>

#include "core/base/base64.h"

namespace vellicor::update {
namespace {

// `notes_json` is pasted in as raw JSON, so a text needs its own quotes, while null or 5 goes in
// bare.
std::string manifest(const std::string& version, const std::string& notes_json,
                     const std::string& platforms_json = "") {
  // The signature goes in as base64 and must come back as "sig file\n", newline included. A given
  // `platforms_json` replaces the whole object, not one entry.
  const std::string platforms = platforms_json.empty()
                                    ? R"({"linux-x86_64":{"url":"https://updates.example/p.tar.gz","signature":")" +
                                          base64_encode("sig file\n") + R"("}})"
                                    : platforms_json;
  return R"({"version":")" + version + R"(","notes":)" + notes_json +
         R"(,"pub_date":"2026-12-14T12:00:00Z","platforms":)" + platforms + "}";
}

TEST(ManifestTest, NewerReleaseWithAndWithoutNotes) {
  auto with_notes = read_manifest(manifest("0.2.1", R"("Fixes.")"), kPlatform, "0.2.0");
  ASSERT_TRUE(with_notes) << with_notes.error();
  ASSERT_TRUE(with_notes->has_value());
  EXPECT_EQ((*with_notes)->version, "0.2.1");
  EXPECT_EQ((*with_notes)->notes, "Fixes.");
  EXPECT_EQ((*with_notes)->url, "https://updates.example/p.tar.gz");
  EXPECT_EQ((*with_notes)->signature, "sig file\n");

  auto without = read_manifest(manifest("0.3.0", "null"), kPlatform, "0.2.0");
  ASSERT_TRUE(without && without->has_value());
  EXPECT_EQ((*without)->notes, std::nullopt);
}

TEST(ManifestTest, SameOrOlderIsNoUpdate) {
  // Under semantic versioning a pre-release sorts before its release, so 0.2.0-rc.1 is older than
  // 0.2.0.
  for (const char* version : {"0.2.0", "0.1.9", "0.2.0-rc.1"}) {
    auto found = read_manifest(manifest(version, "null"), kPlatform, "0.2.0");
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
}

TEST(ManifestTest, UnreadableManifestsAreErrors) {
  struct Case {
    std::string text;
    const char* error_part;
  };
  // "eA==" is valid base64, so the darwin case can fail only for its missing platform.
  const Case cases[] = {
      {"<html>", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"notes":null})", "no \"version\""},
      {manifest("latest", "null"), "not a semantic version"},
      {manifest("0.2.1", "5"), "\"notes\""},
      {manifest("0.2.1", "null", R"({"darwin-aarch64":{"url":"https://x/y","signature":"eA=="}})"),
       "no package for linux-x86_64"},
      {manifest("0.2.1", "null", R"({"linux-x86_64":{"url":"https://x/y"}})"), "lacks"},
      {manifest("0.2.1", "null", R"({"linux-x86_64":{"url":"https://x/y","signature":"%%%"}})"), "base64"},
  };
  for (const Case& c : cases) {
    auto found = read_manifest(c.text, kPlatform, "0.2.0");
    ASSERT_FALSE(found) << c.text;
    EXPECT_NE(found.error().find(c.error_part), std::string::npos) << found.error();
  }
}

}  // namespace
}  // namespace vellicor::update
