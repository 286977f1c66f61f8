/*
 * Pins the compiled configuration to literal values, so a changed constant has to be changed here
 * as well, and checks which version texts parse and how they are split.
 */
#include "app/shell/setup/app_config.h"

#include <gtest/gtest.h>

#include "core/base/files.h"

namespace vellicor::shell {
namespace {

TEST(AppConfig, WindowAndIdentity) {
  const auto config = build_app_config();
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->window.label, "main");
  EXPECT_EQ(config->window.title, "Brenmoor");
  EXPECT_EQ(config->window.url, "index.html");
  EXPECT_EQ(config->window.width, 1320);
  EXPECT_EQ(config->window.height, 840);
  EXPECT_EQ(config->window.min_width, 960);
  EXPECT_EQ(config->window.min_height, 600);
  EXPECT_EQ(config->identifier, "dev.vellicor.desktop");
  EXPECT_EQ(config->version.minor, 2u);
  EXPECT_EQ(kAppDescription.size(), 53u);
  EXPECT_EQ(config->content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "media-src 'self' blob:; font-src 'self' data:; connect-src ipc:");
}

// The release scripts take an installation's version from its desktop file.
TEST(AppConfig, TheDesktopFileNamesTheCompiledVersion) {
  // The line breaks on both sides make this match a whole line, so a longer version that merely
  // starts the same does not pass. An unreadable file gives empty text and fails too.
  const std::string desktop = read_file_or_empty(VELLICOR_DESKTOP_FILE);
  EXPECT_NE(desktop.find("\nX-Vellicor-Version=" + std::string(kAppVersion) + "\n"), std::string::npos) << desktop;
}

TEST(AppConfig, SemanticVersions) {
  for (std::string_view good : {"0.2.0", "1.0.0-rc.1", "10.20.30+build.7", "1.2.3-alpha-1+x"}) {
    EXPECT_TRUE(parse_semantic_version(good).has_value()) << good;
  }
  // Among these are a leading zero, a dash or plus with nothing after it, and an empty part
  // between two dots.
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1..3", "v1.2.3", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
  // Has both suffixes, each with a dot inside, to show that they are kept whole and without their
  // "-" or "+".
  const auto v = parse_semantic_version("3.14.159-beta.2+sha.5");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->major, 3u);
  EXPECT_EQ(v->minor, 14u);
  EXPECT_EQ(v->patch, 159u);
  EXPECT_EQ(v->pre_release, "beta.2");
  EXPECT_EQ(v->build, "sha.5");
}

}  // namespace
}  // namespace vellicor::shell
