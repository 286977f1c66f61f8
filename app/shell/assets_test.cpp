/*
 * Checks serve_asset and its helpers against small tables made in memory: which asset a path ends
 * at, its type and policy, what a missing or broken asset gives, and that an AssetWarmer changes
 * where a body comes from but not the answer. FixtureTable compresses its files and hashes their
 * keys, so lookup and decompression run as they do on real data. Where a result depends on what
 * the warmer holds, the test calls wait() first.
 */
#include "app/shell/assets.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/shell/asset_warmer.h"
#include "core/assets/compression.h"

namespace vellicor::shell {
namespace {

using assets::build_perfect_hash;
using assets::PerfectHash;

// A table built the way the embedder builds the real one.
class FixtureTable {
 public:
  FixtureTable(std::vector<std::pair<std::string, std::string>> files, std::vector<std::string_view> hashes)
      : hashes_(std::move(hashes)) {
    std::vector<std::string> keys;
    for (auto& [key, body] : files) {
      // The entry below refers to the stored key and blob. A deque keeps its elements in place as
      // it grows at the end, where a vector would move them and leave earlier entries dangling.
      keys_.push_back(key);
      blobs_.push_back(assets::compress_asset(body).value());
      // The size is that of the uncompressed body, not of the blob.
      entries_.push_back(AssetEntry{keys_.back(), blobs_.back(), body.size()});
      keys.push_back(key);
    }
    hash_ = build_perfect_hash(keys);
    // The table refers to the other members instead of owning their data, so it is made last and
    // they must not change after it.
    table_ = AssetTable{entries_, hash_.slots, hash_.seed, hashes_};
  }
  const AssetTable& table() const { return table_; }

 private:
  std::deque<std::string> keys_, blobs_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hashes_;
  PerfectHash hash_;
  AssetTable table_;
};

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; style-src 'self'";
constexpr std::string_view kHash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// The result is built directly in the caller's variable, so the table's references into its own
// fixture hold. A copied FixtureTable would still point into the one it was copied from.
FixtureTable page_table() {
  return FixtureTable({{"/index.html", "<!doctype html><div id=\"root\"></div>"},
                       {"/assets/index-AbC.js", "console.log(1)"},
                       {"/assets/index-AbC.css", "body{}"},
                       {"/assets/my font.woff2", "wOF2"},
                       {"/assets/launch.mp3", "ID3"},
                       {"/docs.html", "<p>docs</p>"},
                       {"/guide/index.html", "<p>guide</p>"}},
                      {kHash});
}

TEST(Assets, EveryPathFindsItsAsset) {
  const FixtureTable fixture = page_table();
  struct Case {
    std::string_view path, key, mime;
  };
  // The rows cover each step of the search. "/guide/" loses its slash, "/guide" and "/guide.html"
  // name nothing, and "/guide/index.html" is found; "/settings" fails all three tries and ends at
  // the page.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},
      {"/settings/", "/index.html", "text/html"},
      {"/assets/index-AbC.js", "/assets/index-AbC.js", "text/javascript"},
      {"/assets/index-AbC.css", "/assets/index-AbC.css", "text/css"},
      {"/assets/my%20font.woff2", "/assets/my font.woff2", "font/woff2"},
      {"/assets/launch.mp3", "/assets/launch.mp3", "audio/mpeg"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      // Decoded once only: "%2520" is "%20" after one pass, which names no asset.
      {"/assets/my%2520font.woff2", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    const auto response = serve_asset(fixture.table(), c.path, kPolicy);
    ASSERT_TRUE(response.has_value()) << c.path;
    EXPECT_EQ(response->key, c.key) << c.path;
    EXPECT_EQ(response->mime_type, c.mime) << c.path;
  }
}

TEST(Assets, PagesCarryThePolicyWithTheScriptHashesAndOtherAssetsNone) {
  const FixtureTable fixture = page_table();
  const auto page = serve_asset(fixture.table(), "/", kPolicy);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->body, "<!doctype html><div id=\"root\"></div>");
  // The hash goes to the end of script-src, before its semicolon; the directives on both sides
  // stay as they were.
  EXPECT_EQ(page->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='; style-src "
            "'self'");
  for (std::string_view other : {"/assets/index-AbC.css", "/assets/index-AbC.js", "/assets/launch.mp3"}) {
    const auto response = serve_asset(fixture.table(), other, kPolicy);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->content_security_policy, std::nullopt) << other;
  }
  EXPECT_EQ(serve_asset(fixture.table(), "/assets/index-AbC.js", kPolicy)->body, "console.log(1)");
}

// The page that unknown paths fall back to is itself looked up, so without it the search ends in
// not_found. The last table has no entries at all, which the hash builder and the lookup must both
// accept.
TEST(Assets, WithoutAPageAnUnknownPathIsNotFound) {
  const FixtureTable fixture({{"/assets/a.js", "1"}}, {});
  EXPECT_EQ(serve_asset(fixture.table(), "/assets/b.js", kPolicy).error(), AssetError::not_found);
  EXPECT_EQ(serve_asset(fixture.table(), "/", kPolicy).error(), AssetError::not_found);
  EXPECT_TRUE(serve_asset(fixture.table(), "/assets/a.js", kPolicy).has_value());
  const FixtureTable empty({}, {});
  EXPECT_EQ(serve_asset(empty.table(), "/", kPolicy).error(), AssetError::not_found);
}

// The key is found, so the failure comes from decompressing the blob. It must show as corrupt, not
// as a missing asset or an empty body.
TEST(Assets, ABrokenBlobIsReportedNotServed) {
  const AssetEntry entries[] = {{"/index.html", "not brotli at all", 100}};
  const std::vector<std::string> keys = {"/index.html"};
  const PerfectHash hash = build_perfect_hash(keys);
  const AssetTable table{entries, hash.slots, hash.seed, {}};
  EXPECT_EQ(serve_asset(table, "/", kPolicy).error(), AssetError::corrupt);
}

TEST(Assets, WarmedTextAssetsAreServedAsStoredOnceThenDecompressedAgain) {
  const FixtureTable fixture = page_table();
  AssetWarmer warmed(fixture.table());
  warmed.wait();
  for (std::string_view path : {"/", "/assets/index-AbC.js", "/assets/index-AbC.css", "/assets/my%20font.woff2",
                                "/assets/launch.mp3", "/docs", "/guide"}) {
    const auto cold = serve_asset(fixture.table(), path, kPolicy);
    // A warmed body is handed out in round 0, so round 1 has to decompress it again. Both rounds
    // must equal the cold answer in every field.
    for (int round = 0; round < 2; ++round) {
      const auto served = serve_asset(fixture.table(), path, kPolicy, &warmed);
      ASSERT_TRUE(served.has_value()) << path;
      EXPECT_EQ(served->key, cold->key) << path;
      EXPECT_EQ(served->body, cold->body) << path;
      EXPECT_EQ(served->mime_type, cold->mime_type) << path;
      EXPECT_EQ(served->content_security_policy, cold->content_security_policy) << path;
    }
  }
  // Handed out once; fonts and media were never warmed.
  AssetWarmer again(fixture.table());
  // The loop above has already emptied the first warmer, so a new one is needed to see what take()
  // gives the first time.
  again.wait();
  EXPECT_EQ(again.take("/assets/index-AbC.js"), "console.log(1)");
  EXPECT_EQ(again.take("/assets/index-AbC.js"), std::nullopt);
  EXPECT_EQ(again.take("/assets/my font.woff2"), std::nullopt);
  EXPECT_EQ(again.take("/assets/launch.mp3"), std::nullopt);
  EXPECT_EQ(again.take("/nowhere.js"), std::nullopt);
}

// The warmer meets the broken blob before the request does. It must offer no body for it, so that
// the request decompresses the blob itself and reports the error.
TEST(Assets, AWarmerLeavesABrokenBlobToTheRequest) {
  const AssetEntry entries[] = {{"/index.html", "not brotli at all", 100}};
  const std::vector<std::string> keys = {"/index.html"};
  const PerfectHash hash = build_perfect_hash(keys);
  const AssetTable table{entries, hash.slots, hash.seed, {}};
  AssetWarmer warmed(table);
  warmed.wait();
  EXPECT_EQ(serve_asset(table, "/", kPolicy, &warmed).error(), AssetError::corrupt);
}

TEST(Assets, AWarmerIsDestroyedWhileItWorks) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 10; ++i)
    files.emplace_back("/assets/part-" + std::to_string(i) + ".js", std::string(1 << 20, 'x'));
  const FixtureTable fixture(std::move(files), {});
  // Each warmer is destroyed at the end of its round without wait(), while it may still have much
  // of the ten 1 MiB scripts to do. The destructor has to cope with unfinished work.
  for (int i = 0; i < 20; ++i) AssetWarmer warmed(fixture.table());
}

TEST(Assets, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%2f%2F"), "//");
  // "%zz" has no hex digits and "%4" ends after one, so both stay as written.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("%"), "%");
  // "%25" becomes "%", and the "2F" after it is not read again as part of an escape.
  EXPECT_EQ(percent_decode("%252F"), "%2F");
  // The expected string is built with a count because the literal "\0" would compare as an empty
  // string.
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(Assets, PolicyHashesGoIntoScriptSrcOnly) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'; script-src 'self'; style-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'");
  // The directive name must match as a whole: script-src-elem begins with the same letters but
  // gets no hashes.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'none'; script-src 'self'", hashes),
            "script-src-elem 'none'; script-src 'self' 'sha256-a' 'sha256-b'");
  // Without a script-src, a new one is added at the end with the hashes alone; it does not take
  // over 'self' from default-src.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'", hashes),
            "default-src 'self'; script-src 'sha256-a' 'sha256-b'");
  EXPECT_EQ(policy_with_script_hashes("script-src 'self'", {}), "script-src 'self'");
}

}  // namespace
}  // namespace vellicor::shell
