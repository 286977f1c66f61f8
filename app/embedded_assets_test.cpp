// The table compiled from ui/dist: every file comes back byte for byte, and the page's policy names
// every script of the code-split bundle by the same SHA-256 hash-source that openssl computes.

#include "app/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/shell/assets.h"
#include "app/shell/setup/app_config.h"
#include "core/base/files.h"

namespace vellicor::app {
namespace {

namespace fs = std::filesystem;
// The tests read this folder while they run, so it must still hold the same build that
// embedded_assets() was generated from. If the page is rebuilt with other contents and the table
// is not, the comparisons below fail.
const fs::path kDist = VELLICOR_UI_DIST;

// Collects what the command writes to standard output and trims the line ends, so that the newline
// base64 prints does not count in the digest's length. A pipe that cannot be opened gives an empty
// string, which the caller's length check reports.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The files of the build's assets folder with this extension, by name.
std::vector<fs::path> files_of(const std::string& extension) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(kDist / "assets")) {
    if (entry.path().extension() == extension) found.push_back(entry.path());
  }
  // directory_iterator promises no order, while the expected policy is compared as one whole
  // string. Sorting by path fixes the order in which the served policy has to list the script
  // hashes.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(EmbeddedAssets, PagesCarryThePolicyWithTheBundlesHash) {
  std::string sources;
  for (const fs::path& script : files_of(".js")) {
    const std::string digest = run("openssl dgst -sha256 -binary '" + script.string() + "' | base64");
    // A SHA-256 digest has 32 bytes: base64 turns the first 30 into 40 characters and the last 2
    // into 4 more, padding included, so 44. Any other length means the command failed.
    ASSERT_EQ(digest.size(), 44u);
    sources += " 'sha256-" + digest + "'";
  }
  ASSERT_FALSE(sources.empty());
  const std::string expected_policy =
      "default-src 'self'; script-src 'self'" + sources +
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self' blob:; font-src 'self' data:; "
      "connect-src ipc:";
  const std::string page = read_file(kDist / "index.html").value();
  // The root, the empty path and a path that names no file, "/settings", must all answer with the
  // index page under its own key.
  for (std::string_view path : {"/", "", "/index.html", "/settings"}) {
    const auto response = shell::serve_asset(embedded_assets(), path, shell::kContentSecurityPolicy);
    ASSERT_TRUE(response.has_value()) << path;
    EXPECT_EQ(response->key, "/index.html");
    EXPECT_EQ(response->body, page);
    EXPECT_EQ(response->mime_type, "text/html");
    EXPECT_EQ(response->content_security_policy, expected_policy) << path;
  }
}

TEST(EmbeddedAssets, EveryFileIsServedAsBuilt) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Builds the table's form of the key: a file assets/a.css below kDist becomes "/assets/a.css",
    // with forward slashes on any platform.
    const std::string key = "/" + entry.path().lexically_relative(kDist).generic_string();
    const auto response = shell::serve_asset(embedded_assets(), key, shell::kContentSecurityPolicy);
    ASSERT_TRUE(response.has_value()) << key;
    EXPECT_EQ(response->key, key);
    EXPECT_EQ(response->body, read_file(entry.path()).value()) << key;
  }
  // The loop shows that each built file is in the table; equal counts show that the table holds
  // nothing besides them.
  EXPECT_EQ(static_cast<std::size_t>(files), embedded_assets().entries.size());
}

TEST(EmbeddedAssets, ScriptAndStylesheet) {
  for (const fs::path& file : files_of(".js")) {
    const auto js =
        shell::serve_asset(embedded_assets(), "/assets/" + file.filename().string(), shell::kContentSecurityPolicy);
    ASSERT_TRUE(js.has_value()) << file;
    EXPECT_EQ(js->mime_type, "text/javascript");
    EXPECT_EQ(js->content_security_policy, std::nullopt);
  }
  const std::vector<fs::path> styles = files_of(".css");
  ASSERT_EQ(styles.size(), 1u);
  const std::string style = "/assets/" + styles[0].filename().string();
  const auto css = shell::serve_asset(embedded_assets(), style, shell::kContentSecurityPolicy);
  ASSERT_TRUE(css.has_value());
  EXPECT_EQ(css->mime_type, "text/css");
  EXPECT_EQ(css->content_security_policy, std::nullopt);
  // The page names its stylesheet and one of the scripts, the entry, by these paths.
  const std::string page = read_file(kDist / "index.html").value();
  // The page refers to its files relatively, so "." is put before the key: "/assets/a.css" is
  // looked for as "./assets/a.css".
  EXPECT_NE(page.find("href=\"." + style + "\""), std::string::npos);
  int entries = 0;
  for (const fs::path& file : files_of(".js")) {
    entries += page.find("src=\"./assets/" + file.filename().string() + "\"") != std::string::npos ? 1 : 0;
  }
  // The other scripts of the split bundle must not appear as a src in the page, so exactly one
  // name may match.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace vellicor::app
