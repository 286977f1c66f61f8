/*
 * Fixes the text forms of profiles and their states: both JSON orders, the debug text with its
 * escapes, and the reading of a stored profile. The tables run each state through the same calls,
 * so a new variant needs a row in both. Another test ties the enum to the order of the variant's
 * alternatives.
 */
#include "core/records/profile.h"

#include <gtest/gtest.h>

namespace vellicor::records {
namespace {

TEST(ProfileStatusJson, GenericFormSortsKeysAndKeepsNullAccount) {
  struct Case {
    ProfileStatus status;
    const char* generic;
    const char* ordered;
  };
  const Case cases[] = {
      {ProfileStatus::unknown(), R"({"state":"unknown"})", R"({"state":"unknown"})"},
      {ProfileStatus::checking(), R"({"state":"checking"})", R"({"state":"checking"})"},
      {ProfileStatus::signed_out(), R"({"state":"signed_out"})", R"({"state":"signed_out"})"},
      {ProfileStatus::signed_in("oauth", std::nullopt), R"({"account":null,"method":"oauth","state":"signed_in"})",
       R"({"state":"signed_in","method":"oauth","account":null})"},
      {ProfileStatus::signed_in("api key", "max"), R"({"account":"max","method":"api key","state":"signed_in"})",
       R"({"state":"signed_in","method":"api key","account":"max"})"},
      {ProfileStatus::unsupported("too old"), R"({"reason":"too old","state":"unsupported"})",
       R"({"state":"unsupported","reason":"too old"})"},
      {ProfileStatus::error("boom"), R"({"message":"boom","state":"error"})", R"({"state":"error","message":"boom"})"},
  };
  // Each status is written twice from the same value, so a member present in only one form shows
  // up as a mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(to_json(c.status)), c.generic);
    EXPECT_EQ(dump_compact(to_ordered_json(c.status)), c.ordered);
  }
}

TEST(ProfileStatusDebugText, VariantsAndEscapes) {
  struct Case {
    ProfileStatus status;
    std::string text;
  };
  // Some inputs are spelled with care. The one holding a NUL passes its length, 7, since the
  // string would otherwise end at the NUL; its apostrophe stays unescaped. The one with U+200D is
  // split into pieces, because `\x8D` directly followed by `b` would be read as one longer hex
  // escape.
  const Case cases[] = {
      {ProfileStatus::unknown(), "Unknown"},
      {ProfileStatus::checking(), "Checking"},
      {ProfileStatus::signed_out(), "SignedOut"},
      {ProfileStatus::signed_in("oauth", std::nullopt), R"(SignedIn { method: "oauth", account: None })"},
      {ProfileStatus::signed_in("oauth", "pro"), R"(SignedIn { method: "oauth", account: Some("pro") })"},
      {ProfileStatus::unsupported("needs v2"), R"(Unsupported { reason: "needs v2" })"},
      {ProfileStatus::error("a\"b\nc"), R"(Error { message: "a\"b\nc" })"},
      {ProfileStatus::error(std::string("\\ \t\r\0 '", 7)), R"(Error { message: "\\ \t\r\0 '" })"},
      // A combining acute accent after "e", and one at the very start.
      {ProfileStatus::error("e\xCC\x81"), R"(Error { message: "e\u{301}" })"},
      {ProfileStatus::error("\xCC\x81x"), R"(Error { message: "\u{301}x" })"},
      // Control, format, line separator, no-break space and private use characters are escaped.
      {ProfileStatus::error("\x1b[0m\x7f"), R"(Error { message: "\u{1b}[0m\u{7f}" })"},
      {ProfileStatus::error("a\xE2\x80\x8D"
                            "b\xE2\x80\xA8"
                            "c\xC2\xA0"
                            "d\xEE\x80\x80"),
       R"(Error { message: "a\u{200d}b\u{2028}c\u{a0}d\u{e000}" })"},
      // Printable text outside ASCII stays as it is, a precomposed é included.
      {ProfileStatus::error("caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x99\x82 \xE6\x97\xA5"),
       "Error { message: \"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x99\x82 \xE6\x97\xA5\" }"},
      // An unassigned code point.
      {ProfileStatus::error("\xF3\xA0\x80\x80"), R"(Error { message: "\u{e0000}" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.status), c.text);
}

TEST(ProfileStatus, StateFollowsVariant) {
  // A default status holds the variant's first alternative, Unknown, so its index 0 must be the
  // enum's first value.
  EXPECT_EQ(ProfileStatus().state(), ProfileState::unknown);
  // SignedIn is the fourth alternative, index 3, which has to be the number of signed_in as well.
  EXPECT_EQ(ProfileStatus::signed_in("m", std::nullopt).state(), ProfileState::signed_in);
  EXPECT_EQ(ProfileStatus::error("x").state(), ProfileState::error);
  EXPECT_EQ(name_of(ProfileStatus::signed_out().state()), "signed_out");
}

TEST(LoginProfileJson, BothFormsAndReading) {
  const LoginProfile p{"codex-0a1b2c3d", "codex", "Work", "/data/profiles/codex-0a1b2c3d"};
  EXPECT_EQ(dump_compact(to_ordered_json(p)),
            R"({"id":"codex-0a1b2c3d","provider":"codex","label":"Work","dir":"/data/profiles/codex-0a1b2c3d"})");
  // Sorting moves "dir" from last place to first, so this text differs from the one above in order
  // only.
  EXPECT_EQ(dump_compact(to_json(p)),
            R"({"dir":"/data/profiles/codex-0a1b2c3d","id":"codex-0a1b2c3d","label":"Work","provider":"codex"})");

  // The extra key "x" must be ignored, and the folder must come back as a path equal to the
  // original.
  const auto read = login_profile_from_json(Json::parse(
      R"({"id":"codex-0a1b2c3d","provider":"codex","label":"Work","dir":"/data/profiles/codex-0a1b2c3d","x":1})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, p);

  // The empty label passes, since only presence and type are checked; reading gets as far as "dir"
  // and names that.
  const auto missing = login_profile_from_json(Json::parse(R"({"id":"a","provider":"codex","label":""})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "missing field `dir`");
  // A null label is refused, not taken as an empty one.
  EXPECT_FALSE(login_profile_from_json(Json::parse(R"({"id":"a","provider":"codex","label":null,"dir":"d"})")));
}

}  // namespace
}  // namespace vellicor::records
