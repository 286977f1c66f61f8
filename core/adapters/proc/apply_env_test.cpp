/*
 * Checks the order and exact spelling with which a profile's changes reach an environment.
 */
#include "core/adapters/proc/apply_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vellicor::proc {

using profiles::ProfileEnv;

namespace {

using ::testing::ElementsAre;

TEST(ApplyEnv, RemovesFirstThenSetsInNameOrder) {
  os::Environment env({"PATH=/bin", "CODEX_HOME=/old", "codex_home=/lower", "OPENAI_API_KEY=k"});
  ProfileEnv pe;
  pe.remove = {"codex_home", "OPENAI_API_KEY", "CODEX_HOME", "NOT_THERE"};
  pe.set = {{"CODEX_HOME", "/profile/codex"}, {"A_FIRST", "1"}};
  apply_env(pe, env);
  // `CODEX_HOME` is in both lists: removal drops its old place, so it returns at the end, after
  // `A_FIRST`.
  EXPECT_THAT(env.entries(), ElementsAre("PATH=/bin", "A_FIRST=1", "CODEX_HOME=/profile/codex"));
}

}  // namespace
}  // namespace vellicor::proc
