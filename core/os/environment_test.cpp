/*
 * Checks the list rules of Environment on small hand-made lists, then its link to the real process
 * environment. The last two tests need PATH to be set where they run.
 */
#include "core/os/environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vellicor::os {
namespace {

using ::testing::ElementsAre;

TEST(Environment, SetReplacesInPlaceAndDropsLaterDuplicates) {
  Environment env({"A=1", "PATH=/bin", "B=2", "PATH=/other"});
  env.set("PATH", "/usr/bin");
  EXPECT_THAT(env.entries(), ElementsAre("A=1", "PATH=/usr/bin", "B=2"));
  // Only the first '=' separates name from value, so "x=y" comes back whole.
  env.set("C", "x=y");
  EXPECT_THAT(env.entries(), ElementsAre("A=1", "PATH=/usr/bin", "B=2", "C=x=y"));
  EXPECT_EQ(env.get("C"), "x=y");
}

TEST(Environment, NamesAreCaseSensitive) {
  Environment env({"codex_home=/a", "CODEX_HOME=/b"});
  env.remove("CODEX_HOME");
  EXPECT_THAT(env.entries(), ElementsAre("codex_home=/a"));
  EXPECT_EQ(env.get("codex_home"), "/a");
  EXPECT_FALSE(env.get("CODEX_HOME"));
}

TEST(Environment, GetDistinguishesEmptyFromMissingAndReadsFirst) {
  Environment env({"EMPTY=", "NOEQ", "X=1", "X=2"});
  EXPECT_EQ(env.get("EMPTY"), "");
  EXPECT_EQ(env.get("NOEQ"), "");
  EXPECT_EQ(env.get("X"), "1");
  // A mere prefix of "EMPTY" must not match, nor, below, a name that contains '=': the name of
  // "X=1" is just "X".
  EXPECT_FALSE(env.get("EMPT"));
  EXPECT_FALSE(env.get("X=1"));
}

TEST(Environment, CurrentIsACopy) {
  auto env = Environment::current();
  ASSERT_TRUE(env.get("PATH"));
  env.remove("PATH");
  EXPECT_NE(::getenv("PATH"), nullptr);
}

TEST(Environment, OwnSettingsReachThisProcessOnlyAndTheUsersValueWins) {
  // Set beforehand to play the user's value, so the next call finds the name taken and neither
  // overwrites it nor hides it from current().
  ASSERT_EQ(::setenv("VELLICOR_TEST_USERS", "mine", 1), 0);
  Environment::set_for_this_process_only("VELLICOR_TEST_USERS", "ours");
  Environment::set_for_this_process_only("VELLICOR_TEST_OWN", "1");
  EXPECT_STREQ(::getenv("VELLICOR_TEST_OWN"), "1");
  EXPECT_STREQ(::getenv("VELLICOR_TEST_USERS"), "mine");
  // What every child is given.
  const Environment env = Environment::current();
  // Absent from the copy although getenv has just found it in the process.
  EXPECT_FALSE(env.get("VELLICOR_TEST_OWN"));
  EXPECT_EQ(env.get("VELLICOR_TEST_USERS"), "mine");
  EXPECT_TRUE(env.get("PATH"));
}

}  // namespace
}  // namespace vellicor::os
