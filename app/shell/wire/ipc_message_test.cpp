/*
 * Pins the wire format in both directions, and the reading and answering of the file picker's
 * arguments. Encoded texts are compared character by character, so a change in key order, spacing
 * or escaping fails here even if the meaning stays the same.
 */
#include "app/shell/wire/ipc_message.h"

#include <gtest/gtest.h>

#include "app/shell/wire/dialog_options.h"

namespace vellicor::shell {
namespace {

TEST(IpcMessage, ParsesCommandLoadAndPayload) {
  // The load is 2^53 - 1, the largest integer up to which a JavaScript number is exact, and it
  // must survive unchanged.
  auto m = parse_ipc_message(R"({"cmd":"output","load":9007199254740991,"args":{"id":"a","from":0}})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->name, "output");
  EXPECT_EQ(m->page_load, 9007199254740991u);
  EXPECT_EQ(std::get<Json>(m->payload), (Json{{"id", "a"}, {"from", 0}}));

  // A key named twice keeps its last value.
  m = parse_ipc_message(R"({"cmd":"brain","args":{"projectId":"a","projectId":"b"}})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::get<Json>(m->payload)["projectId"], "b");

  m = parse_ipc_message(R"({"cmd":"snapshot"})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(std::get<Json>(m->payload), Json::object());

  m = parse_ipc_message(R"({"cmd":"term_write","bytes":"AP8K"})");
  ASSERT_TRUE(m.has_value());
  // The explicit length is needed: without it the string would end at the leading zero byte and be
  // empty.
  EXPECT_EQ(std::get<BytesPayload>(m->payload).bytes, std::string("\x00\xff\n", 3));
}

TEST(IpcMessage, MalformedMessagesAreRefused) {
  // Covers broken JSON, values that are not objects, a missing or mistyped cmd, bad base64, a
  // negative load, and text after a complete object.
  for (std::string_view bad : {"", "null", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"a","bytes":"***"})",
                               R"({"cmd":"a","bytes":5})", R"({"cmd":"a","load":-1})", R"({"cmd":"a"} trailing)"}) {
    EXPECT_FALSE(parse_ipc_message(bad).has_value()) << bad;
  }
}

TEST(IpcMessage, RepliesAndDeliveries) {
  // The keys go in as b, a and come out sorted.
  EXPECT_EQ(encode_reply(Answer::value(Json{{"b", 1}, {"a", nullptr}})), R"({"ok":{"a":null,"b":1}})");
  EXPECT_EQ(encode_reply(Answer::null()), R"({"ok":null})");
  EXPECT_EQ(encode_reply(Answer::failure("session \"x\" not found")), R"({"err":"session \"x\" not found"})");
  EXPECT_EQ(encode_reply(Answer::raw(std::string("\x00\x01\xfe", 3))), R"({"bytes":"AAH+"})");
  // The byte 0xff is not valid UTF-8, so the reply carries U+FFFD, the bytes ef bf bd, instead of
  // failing.
  EXPECT_EQ(encode_reply(Answer::failure("bad \xff byte")), "{\"err\":\"bad \xef\xbf\xbd byte\"}");

  const std::vector<Delivery> batch = {
      EventDelivery{"vellicor", R"({"type":"status","text":"</script>\u2028"})"},
      ChannelDelivery{42, 3, std::string("\x1b[0m", 4)},
      ChannelOverflow{42, 4},
  };
  EXPECT_EQ(encode_delivery_batch(batch), R"([["e","vellicor","{\"type\":\"status\",\"text\":\"</script>\\u2028\"}"],)"
                                          R"(["c",42,3,"G1swbQ=="],["o",42,4]])");
}

TEST(DialogOptions, ReadLeniently) {
  auto o = read_dialog_open_options(Json::parse(R"({"options":{"directory":true,"multiple":false,"title":"Pick"}})"));
  EXPECT_TRUE(o.directory);
  EXPECT_FALSE(o.multiple);
  EXPECT_EQ(o.title, "Pick");
  // Neither "yes" nor 5 is converted: a wrong type leaves the default.
  o = read_dialog_open_options(Json::parse(R"({"options":{"directory":"yes","title":5}})"));
  EXPECT_FALSE(o.directory);
  EXPECT_EQ(o.title, std::nullopt);
  o = read_dialog_open_options(BytesPayload{"x"});
  EXPECT_FALSE(o.directory);

  EXPECT_EQ(dialog_open_answer({}, false).body, "null");
  EXPECT_EQ(dialog_open_answer({"/home/u/src"}, false).body, R"("/home/u/src")");
  EXPECT_EQ(dialog_open_answer({"/a", "/b"}, true).body, R"(["/a","/b"])");
}

}  // namespace
}  // namespace vellicor::shell
