#include "core/brain/handoff_test_result.h"

namespace vellicor::brain {

namespace {

std::optional<TestResult> from_array(const Json& doc) {
  if (doc.size() != 3 || !doc[0].is_string() || !doc[1].is_boolean() || !doc[2].is_string()) return std::nullopt;
  return TestResult{doc[0].get<std::string>(), doc[1].get<bool>(), doc[2].get<std::string>()};
}

std::optional<TestResult> from_object(const Json& doc) {
  const auto command = doc.find("command");
  const auto passed = doc.find("passed");
  const auto summary = doc.find("summary");
  if (command == doc.end() || passed == doc.end() || summary == doc.end()) return std::nullopt;
  if (!command->is_string() || !passed->is_boolean() || !summary->is_string()) return std::nullopt;
  return TestResult{command->get<std::string>(), passed->get<bool>(), summary->get<std::string>()};
}

}  // namespace

std::optional<TestResult> parse_test_result(std::string_view text) {
  // The parser would skip a byte-order mark; a document must begin with the value itself.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

  // The parser keeps the last of repeated keys; a repeated field of the record is an error, so
  // count the top-level keys that matter while parsing.
  int command = 0;
  int passed = 0;
  int summary = 0;
  auto count_fields = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (key == "command") ++command;
      if (key == "passed") ++passed;
      if (key == "summary") ++summary;
    }
    return true;
  };
  const Json doc = Json::parse(text.begin(), text.end(), count_fields, /*allow_exceptions=*/false,
                               /*ignore_comments=*/false);
  if (doc.is_discarded()) return std::nullopt;
  if (doc.is_array()) return from_array(doc);
  if (doc.is_object() && command == 1 && passed == 1 && summary == 1) return from_object(doc);
  return std::nullopt;
}

}  // namespace vellicor::brain
