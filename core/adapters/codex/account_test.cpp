/*
 * Checks both halves of the sign-in decision with tables of cases: JSON results against the
 * expected profile status, and config.toml contents against the credentials store check. Each
 * config case gets its own scratch folder as the Codex home, so no case sees the files of another.
 */
#include "core/adapters/codex/account.h"

#include <gtest/gtest.h>

#include "core/testing/kit.h"

namespace vellicor::codex {

using records::ProfileStatus;

namespace {

using testing::ScratchDir;
using testing::write_file;

// Must match the text in codex_account_status character for character, since the expected status
// is built from it.
constexpr const char* kElsewhere =
    "Signed in, but the credentials are not stored for this profile's CODEX_HOME (policy-managed storage?); "
    "isolation can't be verified.";

// Covers a missing or null account, the accepted types, credentials kept elsewhere, and types that
// are unknown, not a string or absent. A planType that is not a string, such as 3, is dropped
// without spoiling the sign-in. An account that is a bare string has no type member, so it is
// unsupported and not signed out.
TEST(CodexAccount, StatusFromAccountRead) {
  const struct {
    Json result;
    bool in_profile;
    ProfileStatus expected;
  } cases[] = {
      {Json(), true, ProfileStatus::signed_out()},
      {Json::object(), true, ProfileStatus::signed_out()},
      {Json{{"account", nullptr}}, true, ProfileStatus::signed_out()},
      {Json{{"account", {{"type", "apiKey"}}}}, true, ProfileStatus::signed_in("apiKey", std::nullopt)},
      {Json{{"account", {{"planType", "pro"}, {"type", "chatgpt"}}}}, true, ProfileStatus::signed_in("chatgpt", "pro")},
      {Json{{"account", {{"planType", 3}, {"type", "chatgpt"}}}}, true,
       ProfileStatus::signed_in("chatgpt", std::nullopt)},
      {Json{{"account", {{"type", "apiKey"}}}}, false, ProfileStatus::unsupported(kElsewhere)},
      {Json{{"account", {{"type", "azure"}}}}, true,
       ProfileStatus::unsupported("Account type 'azure' uses credentials outside this profile.")},
      {Json{{"account", {{"type", 5}}}}, true,
       ProfileStatus::unsupported("Account type '' uses credentials outside this profile.")},
      {Json{{"account", {{"planType", "pro"}}}}, true,
       ProfileStatus::unsupported("Account type '' uses credentials outside this profile.")},
      {Json{{"account", "someone"}}, true,
       ProfileStatus::unsupported("Account type '' uses credentials outside this profile.")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codex_account_status(c.result, c.in_profile), c.expected) << c.result.dump() << " " << c.in_profile;
  }
}

TEST(CodexAccount, CredentialsStoreLine) {
  const struct {
    const char* config;
    bool expected;
  } cases[] = {
      {"cli_auth_credentials_store = \"file\"  # kept in the profile\n", true},
      {"model = \"x\"\r\ncli_auth_credentials_store=\"keyring\"\r\n", true},
      {"cli_auth_credentials_store = \"auto\"", true},
      {"# cli_auth_credentials_store = \"file\"\n", false},
      {"cli_auth_credentials_store\t= \"file\"\n", false},  // a tab is not removed
      {"cli_auth_credentials_store = 'file'\n", false},
      {"cli_auth_credentials_store = \"elsewhere\"\n", false},
      {"[section]\ncli_auth_credentials_store = \"file\" extra\n", false},
      {"cli_auth_credentials_store = \"file\"\r", false},        // a carriage return counts only before a line feed
      {"cli_auth_credentials_store = \"file\"\n\xff\n", false},  // not UTF-8: read as empty
  };
  for (const auto& c : cases) {
    ScratchDir home;
    write_file(home / "config.toml", c.config);
    EXPECT_EQ(codex_credentials_store(home.path()), c.expected) << c.config;
    // With no auth.json in the folder, the wider check must give the same answer as the store
    // check.
    EXPECT_EQ(codex_credentials_in_profile(home.path()), c.expected) << c.config;
  }
  ScratchDir empty;
  EXPECT_FALSE(codex_credentials_store(empty.path()));
  EXPECT_FALSE(codex_credentials_in_profile(empty.path()));
  // Presence alone decides: there is still no config.toml here, so the true result can come only
  // from auth.json.
  write_file(empty / "auth.json", "{}");
  EXPECT_TRUE(codex_credentials_in_profile(empty.path()));
}

}  // namespace
}  // namespace vellicor::codex
