// The table compiled from ui/dist: every file comes back byte for byte, and the page's policy names
// the bundle by the same SHA-256 hash-source that openssl computes.

#include "app/embedded_assets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/shell/app_config.h"
#include "app/shell/assets.h"
#include "core/base/files.h"

namespace vellicor::app {
namespace {

namespace fs = std::filesystem;
const fs::path kDist = VELLICOR_UI_DIST;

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

fs::path only_file(const std::string& extension) {
  fs::path found;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(kDist / "assets")) {
    if (entry.path().extension() == extension) {
      found = entry.path();
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << extension;
  return found;
}

TEST(EmbeddedAssets, PagesCarryThePolicyWithTheBundlesHash) {
  const fs::path bundle = only_file(".js");
  const std::string digest = run("openssl dgst -sha256 -binary '" + bundle.string() + "' | base64");
  ASSERT_EQ(digest.size(), 44u);
  const std::string expected_policy =
      "default-src 'self'; script-src 'self' 'sha256-" + digest +
      "'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self'; font-src 'self' data:; "
      "connect-src ipc:";
  const std::string page = read_file(kDist / "index.html").value();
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
    const std::string key = "/" + entry.path().lexically_relative(kDist).generic_string();
    const auto response = shell::serve_asset(embedded_assets(), key, shell::kContentSecurityPolicy);
    ASSERT_TRUE(response.has_value()) << key;
    EXPECT_EQ(response->key, key);
    EXPECT_EQ(response->body, read_file(entry.path()).value()) << key;
  }
  EXPECT_EQ(static_cast<std::size_t>(files), embedded_assets().entries.size());
}

TEST(EmbeddedAssets, ScriptAndStylesheet) {
  const std::string script = "/assets/" + only_file(".js").filename().string();
  const std::string style = "/assets/" + only_file(".css").filename().string();
  const auto js = shell::serve_asset(embedded_assets(), script, shell::kContentSecurityPolicy);
  ASSERT_TRUE(js.has_value());
  EXPECT_EQ(js->mime_type, "text/javascript");
  EXPECT_EQ(js->content_security_policy, std::nullopt);
  const auto css = shell::serve_asset(embedded_assets(), style, shell::kContentSecurityPolicy);
  ASSERT_TRUE(css.has_value());
  EXPECT_EQ(css->mime_type, "text/css");
  EXPECT_EQ(css->content_security_policy, std::nullopt);
  // The page names both by these paths.
  const std::string page = read_file(kDist / "index.html").value();
  EXPECT_NE(page.find("src=\"." + script + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"." + style + "\""), std::string::npos);
}

}  // namespace
}  // namespace vellicor::app
