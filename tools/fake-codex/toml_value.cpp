/*
 * A recursive descent parser for single TOML values, yielding JSON. All parse methods share the
 * cursor pos_: each starts on the first character of its value and, on success, leaves the cursor
 * just behind it. A failure anywhere returns nullopt through all levels with no attempt to
 * recover, and override_value then uses the untouched input text instead.
 */
#include "tools/fake-codex/toml_value.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/text.h"

namespace fake_codex {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<nlohmann::json> whole() {
    skip_space();
    auto value = parse_value(0);
    skip_space();
    // Requires that nothing is left over: for "'a' trailing" the cursor stops at 4 of 12, so the
    // text as a whole is no value.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  std::optional<nlohmann::json> parse_value(int depth) {
    // The depth limit bounds the recursion through array() for input such as a long run of '['.
    // The second test makes reading text_[pos_] valid.
    if (depth > 64 || pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') return basic_string();
    if (c == '\'') return literal_string();
    if (c == '[') return array(depth);
    // Matches a prefix only. For "trueish" the cursor stops after 4 characters and whole() rejects
    // the rest.
    if (text_.substr(pos_).starts_with("true")) {
      pos_ += 4;
      return nlohmann::json(true);
    }
    if (text_.substr(pos_).starts_with("false")) {
      pos_ += 5;
      return nlohmann::json(false);
    }
    return number();
  }

  std::optional<nlohmann::json> basic_string() {
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return nlohmann::json(out);
      // Control characters other than tab must be escaped. The cast matters where char is signed:
      // UTF-8 bytes from 0x80 up would be negative and be refused as well.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'u':
        case 'U': {
          const std::size_t n = e == 'u' ? 4 : 8;
          // Checked before the loop, which then reads n digits without further bounds checks. Each
          // digit shifts cp by 4 bits: "00e9" gives 0xE9, stored as the bytes C3 A9.
          if (pos_ + n > text_.size()) return std::nullopt;
          char32_t cp = 0;
          for (std::size_t i = 0; i < n; ++i) {
            const char h = text_[pos_ + i];
            cp <<= 4;
            if (h >= '0' && h <= '9')
              cp |= h - '0';
            else if (h >= 'a' && h <= 'f')
              cp |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
              cp |= h - 'A' + 10;
            else
              return std::nullopt;
          }
          pos_ += n;
          vellicor::append_utf8(out, cp);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<nlohmann::json> literal_string() {
    ++pos_;
    const auto end = text_.find('\'', pos_);
    if (end == std::string_view::npos) return std::nullopt;
    // Literal strings have no escapes, so a backslash is kept as it is and the next single quote
    // always ends the string.
    std::string out(text_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return nlohmann::json(out);
  }

  std::optional<nlohmann::json> array(int depth) {
    ++pos_;
    nlohmann::json out = nlohmann::json::array();
    for (;;) {
      skip_space();
      // Tested on every round, so both "[]" and a comma before the closing bracket, as in "[ 'a' ,
      // 'b', ]", are accepted.
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return out;
      }
      auto item = parse_value(depth + 1);
      if (!item) return std::nullopt;
      out.push_back(std::move(*item));
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return out;
      }
      return std::nullopt;
    }
  }

  std::optional<nlohmann::json> number() {
    const std::size_t start = pos_;
    // Collects every character a number may contain and leaves the syntax to strtoll or strtod.
    // Text such as "on-request" collects nothing and fails below.
    while (pos_ < text_.size() && std::string_view("+-0123456789._eE").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    std::string digits;
    for (char c : text_.substr(start, pos_ - start)) {
      if (c != '_') digits.push_back(c);
    }
    if (digits.empty()) return std::nullopt;
    char* end = nullptr;
    // A dot or an exponent makes it a float: "1_000" becomes the integer 1000, "1e3" the float
    // 1000.0.
    if (digits.find_first_of(".eE") == std::string::npos) {
      const long long v = std::strtoll(digits.c_str(), &end, 10);
      // Leftover characters mean a malformed number: "1-2" stops at the '-'.
      if (*end != '\0') return std::nullopt;
      return nlohmann::json(v);
    }
    const double v = std::strtod(digits.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return nlohmann::json(v);
  }

  // Line breaks are not skipped, so an array spread over several lines is not parsed.
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parse_toml_value(std::string_view text) { return Parser(text).whole(); }

nlohmann::json override_value(std::string_view text) {
  if (auto value = parse_toml_value(text)) return *value;
  return nlohmann::json(std::string(text));
}

}  // namespace fake_codex
