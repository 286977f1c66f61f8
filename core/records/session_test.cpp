/*
 * Fixes the JSON text of session specs and records, the defaults and refusals when a spec is read,
 * and the rule for ids. The record tests share one sample spec and change only what they need.
 * Refusals are compared by their full message, so a change of wording or of the order of checks
 * shows up here.
 */
#include "core/records/session.h"

#include <gtest/gtest.h>

namespace vellicor::records {
namespace {

SessionSpec sample_spec() {
  // Values are matched to the fields of SessionSpec by position, so a field added between the
  // strings would shift those after it.
  return {"a1b2c3d4e5f6", "Fix login", "claude", "shop", "claude-0a1b2c3d", "vellicor/fix-login", true, std::nullopt};
}

TEST(SessionRecordJson, StoppedSessionHasEveryKeySortedWithNulls) {
  const SessionRecord record{sample_spec(), SessionStatus::stopped, std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(dump_compact(to_json(record)),
            R"({"branch":"vellicor/fix-login","cwd":null,"detail":null,"fake":false,"id":"a1b2c3d4e5f6",)"
            R"("initial_prompt":null,"name":"Fix login","pid":null,"profile_id":"claude-0a1b2c3d",)"
            R"("project_id":"shop","provider":"claude","status":"stopped","use_worktree":true})");
}

TEST(SessionRecordJson, RunningSessionWritesItsValues) {
  SessionSpec spec = sample_spec();
  spec.use_worktree = false;
  spec.initial_prompt = "start";
  // The values differ from the defaults, so a live field that is left out or written as null
  // cannot go unnoticed.
  const SessionRecord record{spec, SessionStatus::sign_in_required, "Sign in first", "/home/you/src/shop", 4242, true};
  const Json j = to_json(record);
  // Eight keys come from the spec and five from the live record. A name used by both would
  // overwrite one value and bring the count below 13.
  EXPECT_EQ(j.size(), 13u);
  EXPECT_EQ(j["status"], "sign_in_required");
  EXPECT_EQ(j["detail"], "Sign in first");
  EXPECT_EQ(j["cwd"], "/home/you/src/shop");
  EXPECT_EQ(j["pid"], 4242);
  EXPECT_EQ(j["fake"], true);
  EXPECT_EQ(j["use_worktree"], false);
  EXPECT_EQ(j["initial_prompt"], "start");
}

TEST(SessionSpecJson, WrittenInDeclaredOrder) {
  EXPECT_EQ(
      dump_compact(to_ordered_json(sample_spec())),
      R"({"id":"a1b2c3d4e5f6","name":"Fix login","provider":"claude","project_id":"shop",)"
      R"("profile_id":"claude-0a1b2c3d","branch":"vellicor/fix-login","use_worktree":true,"initial_prompt":null})");
}

TEST(SessionSpecJson, ReadsDefaultsAndIgnoresOtherKeys) {
  // Leaves out both optional members and adds an unknown one; empty texts for "id" and "branch"
  // are accepted because only presence and type are checked.
  const auto spec = session_spec_from_json(Json::parse(
      R"({"id":"","name":"n","provider":"codex","project_id":"p","profile_id":"codex-1","branch":"","extra":[1]})"));
  ASSERT_TRUE(spec.has_value()) << spec.error();
  EXPECT_TRUE(spec->use_worktree);
  EXPECT_EQ(spec->initial_prompt, std::nullopt);
  EXPECT_EQ(spec->id, "") << "a new spec may leave its id to be filled";

  // An explicit null prompt must read the same as an absent one, while false must replace the
  // default of true.
  const auto with_null = session_spec_from_json(
      Json::parse(R"({"id":"x","name":"n","provider":"codex","project_id":"p","profile_id":"codex-1","branch":"b",)"
                  R"("use_worktree":false,"initial_prompt":null})"));
  ASSERT_TRUE(with_null.has_value());
  EXPECT_FALSE(with_null->use_worktree);
  EXPECT_EQ(with_null->initial_prompt, std::nullopt);
}

TEST(SessionSpecJson, RefusesBrokenSpecs) {
  // Has no braces and no "branch", so each case can append its own ending and break just one
  // thing: with nothing appended, "branch" is the first text found missing.
  const std::string base = R"("id":"x","name":"n","provider":"codex","project_id":"p","profile_id":"codex-1")";
  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {"{" + base + "}", "missing field `branch`"},
      {R"({"name":"n"})", "missing field `id`"},
      {"{" + base + R"(,"branch":7})", "field `branch` must be a string"},
      {"{" + base + R"(,"branch":null})", "field `branch` must be a string"},
      {"{" + base + R"(,"branch":"b","use_worktree":null})", "field `use_worktree` must be true or false"},
      {"{" + base + R"(,"branch":"b","use_worktree":"yes"})", "field `use_worktree` must be true or false"},
      {"{" + base + R"(,"branch":"b","initial_prompt":3})", "field `initial_prompt` must be a string or null"},
      {"[]", "expected a session to be a JSON object"},
  };
  for (const auto& c : cases) {
    const auto spec = session_spec_from_json(Json::parse(c.json));
    // Stops the test if the spec was accepted, since error() may be called only when there is no
    // value.
    ASSERT_FALSE(spec.has_value()) << c.json;
    EXPECT_EQ(spec.error(), c.error) << c.json;
  }
}

TEST(SessionId, OnlyShortNamesOfSafeCharacters) {
  EXPECT_TRUE(is_valid_session_id("a1b2c3d4e5f6"));
  EXPECT_TRUE(is_valid_session_id("My_session-2"));
  EXPECT_TRUE(is_valid_session_id(std::string(64, 'a')));
  // The 65 letters are one more than the longest id accepted above. The text with a NUL is built
  // with its length, 3, because it would otherwise shrink to "a", a valid id.
  const std::string refused[] = {
      "", "..", "../etc", "a/b", "a b", "a.b", "\xC3\xA9", std::string(65, 'a'), std::string("a\0b", 3)};
  for (const auto& bad : refused) {
    EXPECT_FALSE(is_valid_session_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace vellicor::records
