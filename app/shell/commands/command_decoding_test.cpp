/*
 * Checks the decoding of session specs and approval decisions, both what is accepted and the exact
 * reason given for a refusal. The spec tests start from one complete record and change or add
 * single members, so a failure points at the member that was changed. The order in which errors
 * are found is part of what is checked, because a value with several faults reports only one.
 */
#include "app/shell/commands/command_decoding.h"

#include <gtest/gtest.h>

namespace vellicor::shell {

using records::ApprovalDecision;

namespace {

// The smallest record that decodes: the six required strings and neither optional member. The
// empty id and the blank branch show that content is not examined, only presence and type.
Json full_spec() {
  return Json{{"id", ""},          {"name", "Fix it"}, {"provider", "claude"}, {"project_id", "demo"},
              {"profile_id", "p"}, {"branch", "  "}};
}

// Where several things are wrong, the row fixes which one wins. With `name` set to 1.5 and
// `branch` to false, the boolean is reported, since `branch` sorts before `name`. With only
// {"provider": 5}, the type error is reported although five required keys are absent.
TEST(SessionSpecDecoding, Refusals) {
  const struct {
    const char* what;
    Json value;
    const char* reason;
  } cases[] = {
      {"name and branch missing: the first in table order",
       Json{{"id", ""}, {"provider", "claude"}, {"project_id", "demo"}, {"profile_id", "p"}}, "missing field `name`"},
      {"empty object", Json::object(), "missing field `id`"},
      {"use_worktree as text",
       [] {
         Json j = full_spec();
         j["use_worktree"] = "true";
         return j;
       }(),
       "invalid type: string \"true\", expected a boolean"},
      {"use_worktree null",
       [] {
         Json j = full_spec();
         j["use_worktree"] = nullptr;
         return j;
       }(),
       "invalid type: null, expected a boolean"},
      {"type errors come before missing fields", Json{{"provider", 5}}, "invalid type: integer `5`, expected a string"},
      {"type errors in sorted key order",
       [] {
         Json j = full_spec();
         j["name"] = 1.5;
         j["branch"] = false;
         return j;
       }(),
       "invalid type: boolean `false`, expected a string"},
      {"initial_prompt of another type",
       [] {
         Json j = full_spec();
         j["initial_prompt"] = 3;
         return j;
       }(),
       "invalid type: integer `3`, expected a string"},
      {"a text", Json("spec"), "invalid type: string \"spec\", expected struct SessionSpec"},
      {"null", Json(nullptr), "invalid type: null, expected struct SessionSpec"},
      {"a number", Json(7), "invalid type: integer `7`, expected struct SessionSpec"},
      {"a list", Json::array(), "invalid type: sequence, expected struct SessionSpec"},
  };
  for (const auto& c : cases) {
    auto spec = decode_session_spec(c.value);
    ASSERT_FALSE(spec.has_value()) << c.what;
    EXPECT_EQ(spec.error(), c.reason) << c.what;
  }
}

// Unknown members must not cause a refusal, whatever their type. The same record is then extended
// step by step, so the later checks also run with those extra members present.
TEST(SessionSpecDecoding, DefaultsAndIgnoredMembers) {
  Json record = full_spec();
  record["status"] = "running";
  record["fake"] = true;
  record["cwd"] = nullptr;
  auto spec = decode_session_spec(record);
  ASSERT_TRUE(spec.has_value()) << spec.error();
  EXPECT_EQ(spec->name, "Fix it");
  EXPECT_EQ(spec->branch, "  ");
  EXPECT_TRUE(spec->use_worktree) << "absent means true";
  EXPECT_FALSE(spec->initial_prompt.has_value());

  // An explicit false replaces the default of true, while a null prompt still means no prompt.
  record["use_worktree"] = false;
  record["initial_prompt"] = nullptr;
  spec = decode_session_spec(record);
  ASSERT_TRUE(spec.has_value());
  EXPECT_FALSE(spec->use_worktree);
  EXPECT_FALSE(spec->initial_prompt.has_value());

  record["initial_prompt"] = "go";
  EXPECT_EQ(decode_session_spec(record).value().initial_prompt, "go");
}

// The words are compared exactly, including case, and the answer text may be empty.
TEST(DecisionDecoding, OnlyThreeFormsAreDecisions) {
  EXPECT_EQ(decode_decision(Json("approve_once")).value(), ApprovalDecision::approve());
  EXPECT_EQ(decode_decision(Json("deny")).value(), ApprovalDecision::deny());
  EXPECT_EQ(decode_decision(Json{{"answer", ""}, {"extra", 1}}).value(), ApprovalDecision::answer(""));
  EXPECT_EQ(decode_decision(Json{{"answer", "blue"}}).value(), ApprovalDecision::answer("blue"));
  // A word inside a list is not unwrapped, and an object needs an `answer` that is a string:
  // absent, numeric and null ones get the same refusal.
  for (const Json& value : {Json("Approve_once"), Json("approve"), Json(nullptr), Json(1), Json::array({"deny"}),
                            Json::object(), Json{{"answer", 2}}, Json{{"answer", nullptr}}}) {
    auto decision = decode_decision(value);
    ASSERT_FALSE(decision.has_value()) << value.dump();
    EXPECT_EQ(decision.error(), "unknown decision") << value.dump();
  }
}

}  // namespace
}  // namespace vellicor::shell
