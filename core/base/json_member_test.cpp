/*
 * Checks which lookups count as present, using one object with a member of each kind and then
 * values that are not objects.
 */
#include "core/base/json_member.h"

#include <gtest/gtest.h>

namespace vellicor {
namespace {

TEST(JsonMember, OnlyAStringMemberOfAnObjectReadsAsText) {
  const Json object = Json::parse(R"({"s": "text", "e": "", "n": null, "i": 1, "o": {"s": "inner"}, "a": ["s"]})");
  EXPECT_EQ(member_as_string(object, "s"), "text");
  // An empty string is present, unlike a missing member.
  EXPECT_EQ(member_as_string(object, "e"), "");
  // Equal addresses show that nothing was copied.
  EXPECT_EQ(string_member(object, "s"), &object["s"].get_ref<const std::string&>());
  // "o" and "a" contain an "s" deeper down, which must not be found; "S" checks case.
  for (std::string_view key : {"n", "i", "o", "a", "missing", "S"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(member_as_string(object, key), std::nullopt);
    EXPECT_EQ(string_member(object, key), nullptr);
  }
  // A null member is still found, as a pointer to the null value.
  EXPECT_EQ(find_member(object, "n"), &object["n"]);
  EXPECT_EQ(find_member(object, "missing"), nullptr);
}

TEST(JsonMember, ValuesThatAreNoObjectHaveNoMembers) {
  for (const Json& value : {Json(), Json("s"), Json(3), Json::array({"s"}), Json::parse(R"([{"s": "x"}])")}) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(find_member(value, "s"), nullptr);
    EXPECT_EQ(member_as_string(value, "s"), std::nullopt);
  }
}

}  // namespace
}  // namespace vellicor
