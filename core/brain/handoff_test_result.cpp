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

// Counts the record's fields among the top-level members while the text is checked. The parser keeps
// the last of repeated keys; a repeated field of the record is an error, other members may repeat.
class FieldCounter final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool key(string_t& key) override {
    if (depth_ == 1) {
      if (key == "command") ++command;
      if (key == "passed") ++passed;
      if (key == "summary") ++summary;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

  int command = 0;
  int passed = 0;
  int summary = 0;

 private:
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
};

}  // namespace

std::optional<TestResult> parse_test_result(std::string_view text) {
  // The parser would skip a byte-order mark; a document must begin with the value itself. It would
  // also take a NUL byte for the end of the text, and JSON has no place for one.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;

  // Two passes, each linear in the text (the library's parser with a callback is not): the fields are
  // counted, then the value is built.
  FieldCounter fields;
  if (!Json::sax_parse(text.begin(), text.end(), &fields, nlohmann::json::input_format_t::json, /*strict=*/true,
                       /*ignore_comments=*/false)) {
    return std::nullopt;
  }
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                               /*ignore_comments=*/false);
  if (doc.is_discarded()) return std::nullopt;
  if (doc.is_array()) return from_array(doc);
  if (doc.is_object() && fields.command == 1 && fields.passed == 1 && fields.summary == 1) return from_object(doc);
  return std::nullopt;
}

}  // namespace vellicor::brain
